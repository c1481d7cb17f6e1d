/*
 * Reads an SQL script once from start to end, hashing the decompressed bytes as they pass and
 * feeding each statement to the import policy. When a writer is given, each statement the policy
 * keeps is written as a snapshot record, so the snapshot and the digest come from the same single
 * read.
 */
#include "engine/scan_sql.h"

#include <fmt/format.h>

#include "base/sha256.h"
#include "engine/import_snapshot.h"
#include "engine/open_sql.h"
#include "sqlscript/reader.h"

namespace vesper::engine {

namespace {

// Feeds every byte it passes on into a digest, so the fingerprint covers the text as read.
class DigestReader final : public base::ByteReader {
 public:
  DigestReader(base::ByteReader& in, base::Sha256& digest) : in_(in), digest_(digest) {}
  // Only successful, non-empty reads are hashed; the result is passed on unchanged, errors
  // included.
  base::Result<size_t> Read(char* buf, size_t n) override {
    auto got = in_.Read(buf, n);
    if (got.ok() && *got > 0) digest_.Update(std::string_view(buf, *got));
    return got;
  }

 private:
  base::ByteReader& in_;
  base::Sha256& digest_;
};

}  // namespace

base::Result<ScannedSQL> scanSQL(const base::Ctx& ctx, const std::string& path,
                                 const std::string& schema, base::ByteWriter* out) {
  auto script = openSQL(path);
  if (!script.ok()) return script.error();
  base::Sha256 digest;
  DigestReader text(**script, digest);
  sqlscript::Reader reader = sqlscript::NewReader(text);
  ScannedSQL scanned{sqlscript::NewPolicy(schema), ""};

  while (!ctx->Done()) {
    auto statement = reader.Next();
    if (!statement.ok()) {
      // End of input is the only success: the policy's final Validate runs, and only then is the
      // digest taken.
      if (base::Is(statement.error(), sqlscript::ErrEndOfInput)) {
        if (base::Error err = scanned.policy.Validate()) return err;
        scanned.digest = digest.HexDigest();
        return scanned;
      }
      // A read failure names the statement after the last counted one, while an analysis failure
      // below names count() itself, the statement just read.
      return base::Wrapf(fmt::format("第 {} 条 SQL: %w", reader.count() + 1), statement.error());
    }
    auto kept = scanned.policy.Analyze(*statement);
    if (!kept.ok()) {
      return base::Wrapf(fmt::format("第 {} 条 SQL: %w", reader.count()), kept.error());
    }
    // An empty kept text writes no record.
    if (out != nullptr && !kept->empty()) {
      if (base::Error err = WriteSnapshotRecord(*out, *kept)) return err;
    }
  }
  // Reached only when `ctx` ends mid-script.
  return ctx->Err();
}

}  // namespace vesper::engine
