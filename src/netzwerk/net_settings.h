#pragma once

#include <string>

namespace k31::netzwerk {

// The network settings of the controller's eth0 interface.
struct NetSettings {
  std::string Mode;     // "static" or "dhcp"
  std::string Address;  // dotted IPv4 address; may be empty
  std::string Netmask;  // dotted, or a prefix length such as /24 in requests; may be empty
  std::string Gateway;  // dotted IPv4 address; may be empty
  std::string DNS;      // DNS servers in one text
  bool operator==(const NetSettings&) const = default;
};

}  // namespace k31::netzwerk
