#include "base/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "base/hex.h"

namespace vesper::base {

namespace {

// SHA-256 is part of every OpenSSL build; failing here means the library is broken or out of
// memory, which no caller could handle better than by stopping.
void Check(int ok, const char* what) {
  if (ok == 1) return;
  std::fprintf(stderr, "vesper: SHA-256: %s failed\n", what);
  std::abort();
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  Check(ctx_ != nullptr ? 1 : 0, "EVP_MD_CTX_new");
  Check(EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::Update(std::string_view data) {
  Check(EVP_DigestUpdate(ctx_, data.data(), data.size()), "EVP_DigestUpdate");
}

std::string Sha256::Digest() const {
  // Finishing a copy leaves this object open for more data.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  Check(copy != nullptr ? 1 : 0, "EVP_MD_CTX_new");
  Check(EVP_MD_CTX_copy_ex(copy, ctx_), "EVP_MD_CTX_copy_ex");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(copy, md, &len), "EVP_DigestFinal_ex");
  EVP_MD_CTX_free(copy);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string Sha256::HexDigest() const { return Hex(Digest()); }

}  // namespace vesper::base
