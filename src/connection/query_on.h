// QueryOn: every row of one statement on a leased connection, for small results. Errors are the
// client library's, the context's when it ended, or the session's closing reason. One thread per
// lease at a time.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "connection/value.h"

namespace vesper::connection {

class Lease;

base::Result<Rows> QueryOn(const base::Ctx& ctx, std::shared_ptr<Lease> lease, std::string_view sql,
                           const Params& params);

}  // namespace vesper::connection
