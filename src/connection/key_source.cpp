/*
 * Returns the SSH record's key source, with an empty setting meaning "file", and tests for the
 * inline case.
 */
#include "connection/key_source.h"

namespace vesper::connection {

std::string KeySource(const model::SSH& ssh) {
  return ssh.keySource.empty() ? "file" : ssh.keySource;
}

bool IsInlineKeySource(const model::Source& source) {
  return source.ssh.enabled && source.ssh.auth == "key" && KeySource(source.ssh) == "inline";
}

}  // namespace vesper::connection
