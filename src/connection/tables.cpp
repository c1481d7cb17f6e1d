/*
 * Lists one schema's tables and views by streaming one information_schema query. Each row is
 * parsed into a model::Table; a bad row stops the whole listing with an error.
 */
#include "connection/tables.h"

#include <fmt/format.h>

#include <charconv>
#include <string>

namespace vesper::connection {

namespace {

// The COALESCE calls turn NULL counts into 0 and a NULL engine into an empty string, which is what
// views report.
constexpr std::string_view kTablesSQL =
    "SELECT TABLE_NAME,TABLE_TYPE,COALESCE(TABLE_ROWS,0),"
    "COALESCE(DATA_LENGTH,0)+COALESCE(INDEX_LENGTH,0),COALESCE(ENGINE,'') "
    "FROM information_schema.TABLES WHERE TABLE_SCHEMA=? ORDER BY TABLE_NAME";

// A NULL value counts as 0. Otherwise the whole text must parse as a base-10 integer: "42" gives
// 42, while "42a" or "" fails with the column name in the message.
base::Result<int64_t> Number(const Value& v, std::string_view column) {
  int64_t n = 0;
  if (!v) return n;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || end != v->data() + v->size()) {
    return base::Error::New(fmt::format("{}: not an integer: {}", column, *v));
  }
  return n;
}

}  // namespace

base::Result<std::vector<model::Table>> Tables(const base::Ctx& ctx, Session& session,
                                               std::string_view schema) {
  auto reader = session.Stream(ctx, kTablesSQL, {Param(schema)});
  if (!reader) return reader.error();
  std::vector<model::Table> tables;
  Row row;
  for (;;) {
    auto more = (*reader)->Next(row);
    if (!more) return more.error();
    if (!*more) return tables;
    // The query selects exactly five columns; any other count stops the listing.
    if (row.size() != 5) return base::Error::New("table listing: unexpected column count");
    auto rows = Number(row[2], "TABLE_ROWS");
    if (!rows) return rows.error();
    auto bytes = Number(row[3], "DATA_LENGTH+INDEX_LENGTH");
    if (!bytes) return bytes.error();
    // A NULL name, type or engine becomes an empty string.
    tables.push_back(
        model::Table{row[0].value_or(""), row[1].value_or(""), *rows, *bytes, row[4].value_or("")});
  }
}

}  // namespace vesper::connection
