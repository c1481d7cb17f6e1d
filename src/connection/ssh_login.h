// SshLogin: dials the source's SSH server, runs the handshake, checks the host key and logs in
// with the one configured method. The connect is limited to 15 s and the whole handshake to
// 20 s; when `ctx` ends meanwhile the login stops at once with the context's error. Failures
// carry the key, host-key, network and libssh messages. Any thread.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/result.h"
#include "connection/ssh_client.h"
#include "model/records.h"

namespace vesper::connection {

base::Result<std::unique_ptr<SshClient>> SshLogin(const base::Ctx& ctx, const model::Source& source,
                                                  const model::Secrets& secrets);

}  // namespace vesper::connection
