// SshKey: an owned libssh key (private or public), freed with ssh_key_free. Plain RAII handle;
// one thread at a time.
#pragma once

#include <libssh/libssh.h>

#include <memory>

namespace vesper::connection {

struct SshKeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

}  // namespace vesper::connection
