/*
 * Fills a buffer from OpenSSL's generator, aborting on failure, and hex-encodes it for RandomHex
 * and ID.
 */
#include "base/random.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>

namespace vesper::base {

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  // A zero length skips the generator and returns an empty string.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::fputs("fatal: secure random source failed\n", stderr);
    std::abort();
  }
  return out;
}

std::string RandomHex(size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string bytes = RandomBytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

std::string ID() { return RandomHex(16); }

}  // namespace vesper::base
