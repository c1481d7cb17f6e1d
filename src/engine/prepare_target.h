// Target preparation before an SQL script runs: for each name the script creates or fills, drop
// the same-named table or view it replaces, or empty the table it only fills; then drop the
// routines, triggers and events it re-creates. Refuses a data-only name that is missing or a
// view before anything is changed. Runs on the import's connection, on the caller's thread.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/conn.h"
#include "model/records.h"
#include "sqlscript/policy.h"

namespace vesper::engine {

// `listing` is the target schema's tables and views as listed before the import.
base::Error prepareTables(const base::Ctx& ctx, connection::Conn& conn, const std::string& schema,
                          const sqlscript::Policy& policy,
                          const std::vector<model::Table>& listing);

base::Error dropRecreatedObjects(const base::Ctx& ctx, connection::Conn& conn,
                                 const std::string& schema, const sqlscript::Policy& policy);

}  // namespace vesper::engine
