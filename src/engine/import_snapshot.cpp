/*
 * Frames each statement as its decimal length, a newline and the raw bytes, so statements may
 * contain newlines or any bytes. The reader parses the length one byte at a time, then reads
 * exactly that many bytes, which may take several reads.
 */
#include "engine/import_snapshot.h"

namespace vesper::engine {

namespace {

base::Error Damaged() { return base::Error::New("导入快照损坏"); }

}  // namespace

base::Error WriteSnapshotRecord(base::ByteWriter& out, std::string_view statement) {
  // "SELECT 1" is written as "8\nSELECT 1"; an empty statement becomes "0\n".
  std::string head = std::to_string(statement.size());
  head += '\n';
  if (base::Error err = out.Write(head)) return err;
  return out.Write(statement);
}

base::Result<bool> SnapshotReader::Next(std::string& statement) {
  int64_t length = 0;
  int digits = 0;
  for (;;) {
    char c;
    auto got = in_.Read(&c, 1);
    if (!got.ok()) return got.error();
    if (*got == 0) {
      // End of input is clean only before the first digit of a record.
      if (digits == 0) return false;
      return Damaged();  // ended inside a length
    }
    // A newline is accepted only after at least one digit, so a blank line counts as damage.
    if (c == '\n' && digits > 0) break;
    if (c < '0' || c > '9') return Damaged();
    length = length * 10 + (c - '0');
    // The cap is checked as digits accumulate, so the length never grows past kMaxSnapshotRecord.
    if (++digits > 9 || length > kMaxSnapshotRecord) return Damaged();
  }
  statement.resize(static_cast<size_t>(length));
  size_t have = 0;
  while (have < statement.size()) {
    auto got = in_.Read(statement.data() + have, statement.size() - have);
    if (!got.ok()) return got.error();
    if (*got == 0) return Damaged();  // ended inside a statement
    have += *got;
  }
  return true;
}

}  // namespace vesper::engine
