#include "engine/pin_import_session.h"

#include <string>
#include <string_view>

namespace vesper::engine {

base::Error pinImportSession(const base::Ctx& ctx, connection::Conn& conn) {
  if (auto set = conn.Exec(ctx, "SET NAMES utf8mb4"); !set.ok()) return set.error();
  auto rows = conn.Query(ctx, "SELECT @@SESSION.sql_mode");
  if (!rows.ok()) return rows.error();
  std::string current;
  if (!rows->rows.empty() && !rows->rows[0].empty()) current = rows->rows[0][0].value_or("");

  // Keep every other mode the server chose; drop only the two that change lexing.
  std::string kept;
  std::string_view rest = current;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view mode = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // ANSI is the combination that includes ANSI_QUOTES; the server lists it as well.
    if (mode.empty() || mode == "ANSI_QUOTES" || mode == "NO_BACKSLASH_ESCAPES" || mode == "ANSI") {
      continue;
    }
    if (!kept.empty()) kept += ',';
    kept += mode;
  }
  if (kept == current) return {};
  // A bound parameter, so the server's own text never becomes SQL.
  auto set = conn.Exec(ctx, "SET SESSION sql_mode=?", {kept});
  return set.error();
}

}  // namespace vesper::engine
