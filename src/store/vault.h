// Vault: where the credentials of each saved source live. The store is its only caller and
// calls it with the store's lock held (lock order: store, then vault). ErrCredentialsMissing is
// the identity of "this source has no credentials on this machine".
#pragma once

#include <string>

#include "base/result.h"
#include "model/records.h"

namespace vesper::store {

extern const base::Error ErrCredentialsMissing;

class Vault {
 public:
  virtual ~Vault() = default;
  // The source's secrets; ErrCredentialsMissing when it has none here.
  virtual base::Result<model::Secrets> Get(const std::string& id) = 0;
  // Replaces the source's secrets in one step.
  virtual base::Error Set(const std::string& id, const model::Secrets& secrets) = 0;
  // Removes them; succeeds when there were none.
  virtual base::Error Delete(const std::string& id) = 0;
  // Whether the vault can tell that a source's credential file is absent (see Missing).
  virtual bool HasMissing() const { return false; }
  // True when no credential file exists for `id` (or `id` is not a valid name).
  virtual bool Missing(const std::string& /*id*/) { return false; }
};

}  // namespace vesper::store
