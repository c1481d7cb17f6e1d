/*
 * Connects to a stored source by id and returns the session together with the source record; the
 * four secret fields are wiped before either result is returned.
 */
#include "base/wipe.h"
#include "connection/open.h"
#include "engine/internals.h"

namespace vesper::engine {

base::Result<Opened> Engine::Internals::open(const base::Ctx& ctx, const std::string& source_id) {
  store::StoredSource stored = store->Source(source_id);
  if (stored.error) return stored.error;
  auto session = connection::Open(ctx, stored.source, stored.secrets);
  for (auto* secret : {&stored.secrets.password, &stored.secrets.sshPassword,
                       &stored.secrets.passphrase, &stored.secrets.privateKey}) {
    base::Wipe(*secret);
  }
  // Checked only after the wipe, so a failed connection also leaves no secret text behind.
  if (!session.ok()) return session.error();
  return Opened{std::move(session).value(), std::move(stored.source)};
}

}  // namespace vesper::engine
