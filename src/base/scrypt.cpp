#include "base/scrypt.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "base/wipe.h"

namespace vesper::base {

namespace {

Error OpenSSLError(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error::New(fmt::format("scrypt: {} failed", what));
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Error::New(fmt::format("scrypt: {}: {}", what, text));
}

}  // namespace

Result<std::string> Scrypt(std::string_view password, std::string_view salt, uint64_t n, uint64_t r,
                           uint64_t p, size_t key_len) {
  if (n < 2 || (n & (n - 1)) != 0) {
    return Error::New(fmt::format("scrypt: N = {} is not a power of two above 1", n));
  }
  if (r == 0 || p == 0) return Error::New("scrypt: r and p must be positive");
  if (key_len == 0) return Error::New("scrypt: key length must be positive");

  // What OpenSSL reserves: p blocks of 128*r bytes plus a table of N+2 such blocks. Allowing
  // that much (plus slack) lets any valid parameters run.
  constexpr uint64_t kSlack = 1024 * 1024;
  uint64_t block, table, blocks, maxmem;
  if (__builtin_mul_overflow(r, uint64_t{128}, &block) ||
      __builtin_mul_overflow(block, n + 2, &table) || __builtin_mul_overflow(block, p, &blocks) ||
      __builtin_add_overflow(table, blocks, &maxmem) ||
      __builtin_add_overflow(maxmem, kSlack, &maxmem)) {
    return Error::New("scrypt: parameters need more memory than can be addressed");
  }

  std::string key(key_len, '\0');
  // An empty password may come with a null data pointer, which OpenSSL would not accept.
  const char* pass = password.empty() ? "" : password.data();
  const auto* salt_bytes = reinterpret_cast<const unsigned char*>(salt.empty() ? "" : salt.data());
  if (EVP_PBE_scrypt(pass, password.size(), salt_bytes, salt.size(), n, r, p, maxmem,
                     reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
    Wipe(key);
    return OpenSSLError("EVP_PBE_scrypt");
  }
  return key;
}

}  // namespace vesper::base
