// Names of hosts from the system's resolver.
#pragma once

#include <string>

namespace vantrel {

// The reverse DNS name of the dotted IPv4 `address`; "" when there is none.
std::string reverse_dns_name(const std::string& address);

}  // namespace vantrel
