// ExecOn: runs one statement text on a leased connection for its effect and returns the rows it
// changed. Errors are the client library's, the context's when it ended, or the session's
// closing reason. One thread per lease at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "connection/value.h"

namespace vesper::connection {

class Lease;

base::Result<uint64_t> ExecOn(const base::Ctx& ctx, std::shared_ptr<Lease> lease,
                              std::string_view sql, const Params& params);

}  // namespace vesper::connection
