// pinImportSession: puts an import connection into the state the SQL gate assumes while it
// judges a script: client character set utf8mb4, and an SQL mode without ANSI_QUOTES and
// NO_BACKSLASH_ESCAPES (either would change how the server lexes what the gate passed).
// Returns the server's error. Caller's thread.
#pragma once

#include "base/context.h"
#include "base/result.h"
#include "connection/conn.h"

namespace vesper::engine {

base::Error pinImportSession(const base::Ctx& ctx, connection::Conn& conn);

}  // namespace vesper::engine
