// Tables: the tables and views of one schema, ordered by name, with the server's own row
// estimate, data plus index bytes and engine (empty for views). Fails with the client library's
// error. Any thread.
#pragma once

#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/session.h"
#include "model/records.h"

namespace vesper::connection {

base::Result<std::vector<model::Table>> Tables(const base::Ctx& ctx, Session& session,
                                               std::string_view schema);

}  // namespace vesper::connection
