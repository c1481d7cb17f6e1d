// scanSQL: the analysis pass over an SQL script file. Streams the decompressed text through the
// statement reader and the import policy for `schema`, and writes each kept statement as an
// import-snapshot record to `out` when one is given. Returns the policy after Validate and the
// SHA-256 of the decompressed text (64 lowercase hex digits); a refusal fails with
// "第 %d 条 SQL: %w" naming the script statement. Memory stays bounded by the largest statement.
// Runs on the caller's thread; stops with the context's error when `ctx` ends.
#pragma once

#include <string>

#include "base/context.h"
#include "base/io.h"
#include "base/result.h"
#include "sqlscript/policy.h"

namespace vesper::engine {

struct ScannedSQL {
  sqlscript::Policy policy;
  std::string digest;
};

base::Result<ScannedSQL> scanSQL(const base::Ctx& ctx, const std::string& path,
                                 const std::string& schema, base::ByteWriter* out);

}  // namespace vesper::engine
