/*
 * Overwrites a secret string's bytes with OPENSSL_cleanse, then empties it.
 */
#include "base/wipe.h"

#include <openssl/crypto.h>

namespace vesper::base {

void Wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vesper::base
