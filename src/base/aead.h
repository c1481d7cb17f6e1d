// AES-256-GCM with a 12-byte nonce and a 16-byte tag appended to the ciphertext, over OpenSSL.
// Open fails with ErrAuthentication when the key, nonce, associated data or bytes do not match.
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

extern const Error ErrAuthentication;

// ciphertext || tag. `key` must be 32 bytes and `nonce` 12 bytes.
Result<std::string> SealAESGCM(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view aad);
// The plaintext of ciphertext || tag.
Result<std::string> OpenAESGCM(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view aad);

}  // namespace vesper::base
