/*
 * Looks up the name of an IPv4 address, giving an empty string on failure.
 */
#include "platform/host_names.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vantrel {

std::string reverse_dns_name(const std::string& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return {};
  char host[NI_MAXHOST];
  // Without NI_NAMEREQD an address lacking a name would come back as digits.
  if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    return {};
  }
  return host;
}

}  // namespace vantrel
