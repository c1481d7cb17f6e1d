/*
 * Clears the way in the target schema for an SQL script. Tables and views the script creates are
 * dropped, tables it only fills are emptied, and the routines, triggers and events it defines are
 * dropped if present. prepareTables works from a listing taken before the import and checks every
 * name before changing any; dropRecreatedObjects works from the policy alone.
 */
#include "engine/prepare_target.h"

#include <map>

#include "connection/quote.h"

namespace vesper::engine {

using connection::Quote;

namespace {

// A name counts as created when the policy holds a TABLE: or VIEW: key for it; every other name is
// data-only.
bool Creates(const sqlscript::Policy& policy, const std::string& name) {
  return policy.Objects.count("TABLE:" + name) > 0 || policy.Objects.count("VIEW:" + name) > 0;
}

}  // namespace

base::Error prepareTables(const base::Ctx& ctx, connection::Conn& conn, const std::string& schema,
                          const sqlscript::Policy& policy,
                          const std::vector<model::Table>& listing) {
  std::map<std::string, std::string> existing;  // name -> type
  for (const auto& t : listing) existing[t.name] = t.type;
  const std::vector<std::string> names = policy.Names();

  // The two refusals come first, so a refused script leaves every table as it was.
  for (const auto& name : names) {
    if (Creates(policy, name)) continue;
    auto it = existing.find(name);
    if (it == existing.end()) return base::Error::New("纯数据 SQL 需要目标表 " + name + " 已存在");
    if (it->second == "VIEW") return base::Error::New("纯数据 SQL 不能覆盖视图 " + name);
  }

  for (const auto& name : names) {
    // Cancellation is checked only between names, so a stopped run may leave some tables prepared
    // and others not.
    if (ctx->Done()) return ctx->Err();
    auto it = existing.find(name);
    if (it == existing.end()) continue;  // created by the script, nothing in the way
    const std::string qualified = Quote(schema) + "." + Quote(name);
    if (Creates(policy, name)) {
      // The existing object's own type picks the DROP: a table that the script re-creates as a
      // view is still dropped as a table.
      std::string kind = it->second == "VIEW" ? "VIEW" : "TABLE";
      auto dropped = conn.Exec(ctx, "DROP " + kind + " " + qualified);
      if (!dropped.ok()) {
        // Wrap, not Wrapf: a name may itself contain "%w".
        return base::Error::Wrap("覆盖 " + name + ": " + dropped.error().message(),
                                 dropped.error());
      }
    } else {
      // A data-only table keeps its definition and loses all its rows.
      auto emptied = conn.Exec(ctx, "DELETE FROM " + qualified);
      if (!emptied.ok()) return emptied.error();
    }
  }
  return {};
}

base::Error dropRecreatedObjects(const base::Ctx& ctx, connection::Conn& conn,
                                 const std::string& schema, const sqlscript::Policy& policy) {
  for (const auto& [key, object] : policy.Objects) {
    const std::string& kind = object.Kind;
    // Tables and views are skipped here; IF EXISTS keeps an object absent from the target from
    // being an error.
    if (kind != "EVENT" && kind != "TRIGGER" && kind != "FUNCTION" && kind != "PROCEDURE") {
      continue;
    }
    auto dropped =
        conn.Exec(ctx, "DROP " + kind + " IF EXISTS " + Quote(schema) + "." + Quote(object.Name));
    if (!dropped.ok()) return dropped.error();
  }
  return {};
}

}  // namespace vesper::engine
