// Schemas: the schema names of a session's server that may be picked, in the server's order;
// system schemas and names ValidateSchema refuses are left out. Fails with the client library's
// error. Any thread.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/session.h"

namespace vesper::connection {

base::Result<std::vector<std::string>> Schemas(const base::Ctx& ctx, Session& session);

}  // namespace vesper::connection
