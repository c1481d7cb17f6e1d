// Incremental SHA-256 over OpenSSL, for stamps and content checks. Never fails: a failure of
// the crypto library itself (no SHA-256 available) aborts the process. One thread per object.
#pragma once

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vesper::base {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // The digest of everything fed so far, as 32 raw bytes; more data may follow.
  std::string Digest() const;
  // The same as 64 lowercase hex digits.
  std::string HexDigest() const;

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace vesper::base
