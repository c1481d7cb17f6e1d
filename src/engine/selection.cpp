/*
 * Builds the source table list for a copy or export with exclusions, checks that overwriting
 * target names would not break preserved foreign keys or views, and fingerprints a schema from its
 * SHOW CREATE TABLE texts. selection widens the excluded set to the views that depend on it and
 * refuses a kept table whose foreign key points at an excluded one; checkDependencies makes the
 * mirror check on the target for the names about to be replaced.
 */
#include "engine/selection.h"

#include <sys/stat.h>

#include "base/sha256.h"
#include "connection/quote.h"
#include "connection/tables.h"
#include "engine/sql_text.h"

namespace vesper::engine {

using base::Error;
using base::Result;

namespace {

// Drops every " AUTO_INCREMENT=<digits>" so the next auto-increment value does not count.
std::string WithoutAutoIncrement(std::string_view s) {
  // Example: "ENGINE=InnoDB AUTO_INCREMENT=42 DEFAULT" becomes "ENGINE=InnoDB DEFAULT", while "
  // AUTO_INCREMENT=x" is kept because no digit follows the key.
  static constexpr std::string_view kKey = " AUTO_INCREMENT=";
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t hit = s.find(kKey, pos);
    size_t digits = hit == std::string_view::npos ? hit : hit + kKey.size();
    size_t end = digits;
    while (end != std::string_view::npos && end < s.size() && s[end] >= '0' && s[end] <= '9') end++;
    if (hit == std::string_view::npos) {
      out.append(s.substr(pos));
      return out;
    }
    out.append(s.substr(pos, hit - pos));
    // Scanning resumes after the key either way, so a kept key is never matched twice.
    if (end == digits) out.append(kKey);  // no digits: not a match, keep the text
    pos = end;
  }
}

}  // namespace

Result<Selection> selection(const base::Ctx& ctx, connection::Session& source,
                            const model::Request& request) {
  auto listing = connection::Tables(ctx, source, request.sourceSchema);
  if (!listing.ok()) return listing.error();
  Selection out;
  if (request.kind == "copy" || request.kind == "export") {
    // Names absent from the listing are ignored, so excluding an unknown table changes nothing;
    // other request kinds never exclude.
    for (const auto& name : request.excludedTables.value_or(std::vector<std::string>{})) {
      for (const auto& t : *listing) {
        if (t.name == name) out.excluded.insert(name);
      }
    }
  }
  // Without exclusions the whole listing is used and no dependency queries run.
  if (out.excluded.empty()) {
    out.tables = std::move(listing).value();
    return out;
  }

  auto views = source.Query(ctx,
                            "SELECT VIEW_NAME,TABLE_NAME FROM information_schema.VIEW_TABLE_USAGE "
                            "WHERE VIEW_SCHEMA=? AND TABLE_SCHEMA=?",
                            {request.sourceSchema, request.sourceSchema});
  if (!views.ok()) return views.error();
  // Repeated until a pass adds nothing, so views over excluded views are excluded too: if v2 uses
  // v1 and v1 uses the excluded t, v1 joins on the first pass and v2 on that pass or the next.
  for (bool changed = true; changed;) {
    changed = false;
    for (const auto& row : views->rows) {
      std::string view = Text(row.at(0)), used = Text(row.at(1));
      if (out.excluded.count(used) && !out.excluded.count(view)) {
        out.excluded.insert(view);
        changed = true;
      }
    }
  }

  auto fks = source.Query(ctx,
                          "SELECT TABLE_NAME,REFERENCED_TABLE_NAME FROM "
                          "information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA=? AND "
                          "REFERENCED_TABLE_SCHEMA=? AND REFERENCED_TABLE_NAME IS NOT NULL",
                          {request.sourceSchema, request.sourceSchema});
  if (!fks.ok()) return fks.error();
  for (const auto& row : fks->rows) {
    std::string table = Text(row.at(0)), referenced = Text(row.at(1));
    // Only a kept table that references an excluded one is refused; an excluded table that
    // references a kept one is fine.
    if (!out.excluded.count(table) && out.excluded.count(referenced)) {
      return Error::New("待复制表 " + table + " 的外键依赖已排除表 " + referenced +
                        "，请同时复制或同时排除这两张表");
    }
  }

  for (auto& t : *listing) {
    if (!out.excluded.count(t.name)) out.tables.push_back(std::move(t));
  }
  // Can only happen when exclusions removed every listed name.
  if (out.tables.empty()) return Error::New("已排除全部表和视图，没有可传输对象");
  return out;
}

Error checkDependencies(const base::Ctx& ctx, connection::Session& target,
                        const std::string& schema, const std::set<std::string>& incoming) {
  // A referencing object is preserved when it lives in another schema or its name is not incoming.
  // The queries below span every referencing schema, so an object elsewhere that depends on an
  // overwritten table also stops the run.
  auto preserved = [&](const std::string& s, const std::string& name) {
    return s != schema || !incoming.count(name);
  };
  auto fks = target.Query(ctx,
                          "SELECT TABLE_SCHEMA,TABLE_NAME,REFERENCED_TABLE_NAME FROM "
                          "information_schema.KEY_COLUMN_USAGE WHERE REFERENCED_TABLE_SCHEMA=? "
                          "AND REFERENCED_TABLE_NAME IS NOT NULL",
                          {schema});
  if (!fks.ok()) return fks.error();
  for (const auto& row : fks->rows) {
    std::string s = Text(row.at(0)), table = Text(row.at(1)), referenced = Text(row.at(2));
    if (incoming.count(referenced) && preserved(s, table)) {
      return Error::New("保留表 " + s + "." + table + " 的外键依赖待覆盖表 " + referenced +
                        "，已停止");
    }
  }
  auto views = target.Query(ctx,
                            "SELECT VIEW_SCHEMA,VIEW_NAME,TABLE_NAME FROM "
                            "information_schema.VIEW_TABLE_USAGE WHERE TABLE_SCHEMA=?",
                            {schema});
  if (!views.ok()) return views.error();
  for (const auto& row : views->rows) {
    std::string s = Text(row.at(0)), view = Text(row.at(1)), used = Text(row.at(2));
    if (incoming.count(used) && preserved(s, view)) {
      return Error::New("保留视图 " + s + "." + view + " 依赖待覆盖表 " + used + "，已停止");
    }
  }
  return {};
}

Result<std::string> schemaFingerprint(const base::Ctx& ctx, connection::Session& session,
                                      const std::string& schema,
                                      const std::vector<model::Table>& tables) {
  base::Sha256 digest;
  for (const auto& t : tables) {
    auto rows = session.Query(
        ctx, "SHOW CREATE TABLE " + connection::Quote(schema) + "." + connection::Quote(t.name));
    if (!rows.ok()) return rows.error();
    // An object whose SHOW CREATE TABLE returns no row adds nothing; otherwise every column is
    // hashed, the name included.
    if (rows->rows.empty()) continue;
    for (const auto& col : rows->rows.front()) {
      digest.Update(WithoutAutoIncrement(Text(col)));
    }
  }
  return digest.HexDigest();
}

int major(const std::string& version) {
  int n = 0;
  size_t i = 0;
  // Digits are read only while n < 100000, so n stays below 1000000 and cannot overflow: "8.0.36"
  // gives 8, "10.11" gives 10, "v8" gives 0.
  for (; i < version.size() && version[i] >= '0' && version[i] <= '9' && n < 100000; i++) {
    n = n * 10 + (version[i] - '0');
  }
  return i == 0 ? 0 : n;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vesper::engine
