#include "platform/icmp/dotted_address.h"

#include <arpa/inet.h>

#include <string>

namespace vantrel {

uint32_t parse_dotted_address(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  // inet_pton takes exactly four decimal numbers of 0 to 255 and nothing
  // else; inet_addr would stop at a blank and take "192.0.2.1 ap.5" as
  // 192.0.2.1. A NUL would end the text early just the same.
  if (text.find('\0') != std::string_view::npos) return kNoAddress;
  std::string whole(text);
  in_addr address{};
  if (inet_pton(AF_INET, whole.c_str(), &address) != 1) return kNoAddress;
  return address.s_addr;
}

}  // namespace vantrel
