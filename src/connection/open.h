// Open and OpenSQLImport: a live Session for a saved connection and its secrets, or the first
// error (validation, network, TLS, authentication, version gate). A failed opening leaves
// nothing open. The session closes itself when `ctx` ends. Any thread.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/result.h"
#include "connection/session.h"
#include "model/records.h"

namespace vesper::connection {

// The general opening: one statement per query text.
base::Result<std::unique_ptr<Session>> Open(const base::Ctx& ctx, const model::Source& source,
                                            const model::Secrets& secrets);

// For the SQL script import only: several statements may share one query text.
base::Result<std::unique_ptr<Session>> OpenSQLImport(const base::Ctx& ctx,
                                                     const model::Source& source,
                                                     const model::Secrets& secrets);

}  // namespace vesper::connection
