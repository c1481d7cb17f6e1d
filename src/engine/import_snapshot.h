// The import snapshot: the statements an import will run, already rewritten, one record each
// ("<length in decimal>\n<statement bytes>", nothing between records). WriteSnapshotRecord
// appends one record; SnapshotReader hands them back in order and fails with "导入快照损坏" for
// a malformed or truncated record. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/io.h"
#include "base/result.h"

namespace vesper::engine {

// The largest record, the same cap as the statement reader's.
inline constexpr int64_t kMaxSnapshotRecord = 64 * 1024 * 1024;

base::Error WriteSnapshotRecord(base::ByteWriter& out, std::string_view statement);

class SnapshotReader {
 public:
  // Reads from `in`, which must outlive the reader (a buffered file reader).
  explicit SnapshotReader(base::ByteReader& in) : in_(in) {}

  // The next statement into `statement`: true with one, false at the clean end.
  base::Result<bool> Next(std::string& statement);

 private:
  base::ByteReader& in_;
};

}  // namespace vesper::engine
