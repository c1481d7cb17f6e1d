/*
 * Seals and opens AES-256-GCM messages through OpenSSL's EVP interface, with a new cipher context
 * for each call. Sealing writes the ciphertext and appends the 16-byte tag. Opening splits the tag
 * off the end, feeds in the associated data and the ciphertext, sets the expected tag and lets the
 * final step verify it. Wrong key or nonce sizes give a plain error, while a tag mismatch or short
 * input gives ErrAuthentication.
 */
#include "base/aead.h"

#include <openssl/evp.h>

#include <memory>

namespace vesper::base {

const Error ErrAuthentication = Error::Sentinel("authentication failed");

namespace {

// Tag length in bytes. Sealed output is always the plaintext length plus this.
constexpr size_t kTag = 16;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Error CheckSizes(std::string_view key, std::string_view nonce) {
  if (key.size() != 32) return Error::New("AES-256-GCM: key must be 32 bytes");
  if (nonce.size() != 12) return Error::New("AES-256-GCM: nonce must be 12 bytes");
  return {};
}

}  // namespace

Result<std::string> SealAESGCM(std::string_view key, std::string_view nonce,
                               std::string_view plaintext, std::string_view aad) {
  if (Error err = CheckSizes(key, nonce)) return err;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // GCM is a stream mode, so the ciphertext is exactly as long as the plaintext; for example, 5
  // bytes in gives 21 bytes out.
  std::string out(plaintext.size() + kTag, '\0');
  int len = 0, fin = 0;
  // The associated data is passed with a null output buffer, so it is authenticated but not
  // encrypted. The tag can only be read after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), U(out), &len, U(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), U(out) + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, U(out) + plaintext.size()) != 1) {
    return Error::New("AES-256-GCM encryption failed");
  }
  return out;
}

Result<std::string> OpenAESGCM(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view aad) {
  if (Error err = CheckSizes(key, nonce)) return err;
  // Input shorter than a tag cannot be a sealed message, so it counts as an authentication
  // failure, not a usage error.
  if (sealed.size() < kTag) return ErrAuthentication;
  size_t n = sealed.size() - kTag;
  std::string tag(sealed.substr(n));
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(n, '\0');
  int len = 0, fin = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), U(out), &len, U(sealed), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1) {
    return Error::New("AES-256-GCM decryption failed");
  }
  // This step compares the computed tag with the one set above. On a mismatch the decrypted bytes
  // are discarded.
  if (EVP_DecryptFinal_ex(ctx.get(), U(out) + len, &fin) != 1) return ErrAuthentication;
  return out;
}

}  // namespace vesper::base
