// The private key of a source's SSH login: its text (`privateKeyBytes`, from the key file or the
// pasted key) and the parsed key that signs the public-key authentication (`privateKeySigner`).
// Failures carry the user-facing messages; key bytes are wiped on every way out. Any thread.
#pragma once

#include <string>

#include "base/result.h"
#include "connection/ssh_key.h"
#include "model/records.h"

namespace vesper::connection {

// The key text by the effective key source; the caller wipes it (base::Wipe) after use.
base::Result<std::string> privateKeyBytes(const model::Secrets& secrets,
                                          const model::Source& source);

// The parsed key, PEM or OpenSSH, encrypted or not. A passphrase given for an unencrypted key
// is ignored.
base::Result<SshKey> privateKeySigner(const model::Secrets& secrets, const model::Source& source);

}  // namespace vesper::connection
