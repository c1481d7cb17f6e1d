// The preflight's building blocks over live sessions: table selection with exclusions closed
// over dependent views, the foreign-key check of preserved objects on the target, and the
// fingerprint of a schema's definitions. Each runs its queries on the caller's thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/session.h"
#include "model/records.h"

namespace vesper::engine {

struct Selection {
  std::vector<model::Table> tables;  // in listing order
  std::set<std::string> excluded;
};

base::Result<Selection> selection(const base::Ctx& ctx, connection::Session& source,
                                  const model::Request& request);

base::Error checkDependencies(const base::Ctx& ctx, connection::Session& target,
                              const std::string& schema, const std::set<std::string>& incoming);

// SHA-256 over every column of SHOW CREATE TABLE of each listed object (AUTO_INCREMENT=n
// removed), as 64 lowercase hexadecimal characters.
base::Result<std::string> schemaFingerprint(const base::Ctx& ctx, connection::Session& session,
                                            const std::string& schema,
                                            const std::vector<model::Table>& tables);

// The leading decimal integer of a version text (8.0.36 → 8); 0 without one.
int major(const std::string& version);

// True when `path` exists and is a directory; false on any error.
bool isDirectory(const std::string& path);

}  // namespace vesper::engine
