/*
 * Lists the server's databases through a streamed reader and keeps only the names a caller may
 * pick.
 */
#include "connection/schemas.h"

#include "connection/validate_schema.h"

namespace vesper::connection {

base::Result<std::vector<std::string>> Schemas(const base::Ctx& ctx, Session& session) {
  auto reader = session.Stream(ctx, "SHOW DATABASES");
  if (!reader) return reader.error();
  std::vector<std::string> names;
  Row row;
  for (;;) {
    auto more = (*reader)->Next(row);
    if (!more) return more.error();
    if (!*more) return names;
    // Rows with no first column, or a NULL first column, are skipped.
    if (row.empty() || !row[0]) continue;
    // A name ValidateSchema rejects is left out rather than failing the listing.
    if (ValidateSchema(*row[0])) continue;
    names.push_back(std::move(*row[0]));
  }
}

}  // namespace vesper::connection
