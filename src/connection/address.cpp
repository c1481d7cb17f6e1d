#include "connection/address.h"

#include <fmt/format.h>

namespace vesper::connection {

std::string Address(std::string_view host, int64_t port) {
  // A colon can only come from an IPv6 literal; brackets keep it apart from the port.
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace vesper::connection
