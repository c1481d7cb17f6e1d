// LocalVault: one AES-256-GCM encrypted file per source ("<id>.enc": nonce, ciphertext, tag; the
// id is the associated data) under a random 32-byte key file "key", in a 0700 directory. It
// refuses to mint a new key while encrypted files exist. Get/Set/Delete are serialised by its
// own lock; Missing takes none.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "store/vault.h"

namespace vesper::store {

class LocalVault : public Vault {
 public:
  // Opens (or creates) the vault in `dir`; fails with the user-facing messages for a missing or
  // damaged key.
  static base::Result<std::unique_ptr<LocalVault>> Open(const std::string& dir);
  ~LocalVault() override;

  base::Result<model::Secrets> Get(const std::string& id) override;
  base::Error Set(const std::string& id, const model::Secrets& secrets) override;
  base::Error Delete(const std::string& id) override;
  bool HasMissing() const override { return true; }
  bool Missing(const std::string& id) override;

  const std::string& dir() const { return dir_; }

 private:
  LocalVault(std::string dir, std::string key) : dir_(std::move(dir)), key_(std::move(key)) {}
  base::Result<std::string> path(const std::string& id) const;

  std::mutex mu_;
  const std::string dir_;
  std::string key_;
};

// The constructor name the rest of the system uses.
inline base::Result<std::unique_ptr<LocalVault>> NewLocalVault(const std::string& dir) {
  return LocalVault::Open(dir);
}

}  // namespace vesper::store
