// Secure randomness from OpenSSL's generator. A failing generator is an unrecoverable fault of
// the process: these functions abort rather than hand out predictable values. Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace vesper::base {

// `n` secure random bytes.
std::string RandomBytes(size_t n);
// `n` secure random bytes as 2n lowercase hexadecimal characters.
std::string RandomHex(size_t n);
// An identifier: 32 lowercase hexadecimal characters from 16 random bytes.
std::string ID();

}  // namespace vesper::base
