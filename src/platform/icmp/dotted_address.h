// Dotted IPv4 address texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantrel {

// What parse_dotted_address gives for a text that is no address.
inline constexpr uint32_t kNoAddress = 0xffffffffU;

// The address of a whole dotted IPv4 text (four decimal numbers 0 to 255,
// trailing blanks allowed) in network order; kNoAddress for any other text,
// and for 255.255.255.255, which a probe never sends to.
uint32_t parse_dotted_address(std::string_view text);

}  // namespace vantrel
