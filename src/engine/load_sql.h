// loadSQL: imports an SQL script file (the request's path) into the request's target schema.
// The whole script is analysed into a local snapshot ("vesper-sql-…", deleted on every way out)
// before the target is touched; then the target is prepared and the snapshot's statements run
// in order on one connection. Returns the first error (wrapped with the statement number where
// one applies). Runs on the task's worker thread; stops when `ctx` ends.
#pragma once

#include "base/context.h"
#include "base/result.h"
#include "engine/internals.h"

namespace vesper::engine {

base::Error loadSQL(Engine::Internals& engine, const base::Ctx& ctx, const Reporter& report,
                    const model::Request& request);

}  // namespace vesper::engine
