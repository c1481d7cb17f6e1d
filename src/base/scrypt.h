// scrypt key derivation (RFC 7914) over OpenSSL, for keys made from passwords. Fails for
// parameters scrypt does not accept (N not a power of two above 1, r or p zero, a key length
// of zero) or when memory runs out. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

// A `key_len`-byte key from `password` and `salt` with cost N, block size r and parallelism
// p. The memory the parameters need is always allowed. The caller wipes the key after use.
Result<std::string> Scrypt(std::string_view password, std::string_view salt, uint64_t n, uint64_t r,
                           uint64_t p, size_t key_len);

}  // namespace vesper::base
