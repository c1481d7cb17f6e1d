// Endpoint: where and as whom one session reaches MySQL. For a tunnelled session it names the
// tunnel's local end. The MySQL Shell runner reads it to reach the same server. Plain value.
#pragma once

#include <cstdint>
#include <string>

namespace vesper::connection {

struct Endpoint {
  std::string host;  // host name or IP address to dial; "127.0.0.1" when tunnelled
  int64_t port = 0;
  std::string user;
  std::string password;
  bool tls = false;
};

}  // namespace vesper::connection
