// Address: the "host:port" text of a dialled address, "[host]:port" for IPv6 literals, as shown
// in messages. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesper::connection {

std::string Address(std::string_view host, int64_t port);

}  // namespace vesper::connection
