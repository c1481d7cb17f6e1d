/*
 * Groups an import's INSERT and REPLACE statements into multi-statement query texts over one
 * connection, and runs every other statement alone. newSQLBatch sets the byte budget from the
 * server's max_allowed_packet. Add queues inserts until the budget or the statement cap would be
 * passed, then calls Flush to send the queue. Before sending, Flush counts the current schema's
 * non-InnoDB base tables to decide whether to wrap the batch in START TRANSACTION and COMMIT. Any
 * non-insert statement makes that count be taken again.
 */
#include "engine/sql_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace vesper::engine {

namespace {

// The ROLLBACK runs on a fresh background context with this limit. It therefore still reaches the
// server after the import's own context was cancelled, but it cannot wait forever.
constexpr auto kRollbackTimeout = std::chrono::seconds(3);

// Only ASCII a–z are folded, and `upper` must already be upper case; e.g. "Insert" matches
// "INSERT", while "INSERTS" fails on its length.
bool EqualsUpper(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (size_t i = 0; i < word.size(); i++) {
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Reads the first column of the first row as a signed 64-bit integer. An empty result, a NULL, or
// text with trailing bytes such as "12a" is an error naming the query.
base::Result<int64_t> ScalarInt(const base::Ctx& ctx, connection::Conn& conn,
                                std::string_view sql) {
  auto rows = conn.Query(ctx, sql);
  if (!rows.ok()) return rows.error();
  if (rows->rows.empty() || rows->rows[0].empty() || !rows->rows[0][0]) {
    return base::Error::New(fmt::format("{}: no value", sql));
  }
  const std::string& v = *rows->rows[0][0];
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) {
    return base::Error::New(fmt::format("{}: not an integer: {}", sql, v));
  }
  return n;
}

}  // namespace

// The first word ends at the first space, tab, CR or LF. A statement without any of these, such as
// a bare "INSERT", or one that starts with white space (giving an empty first word) counts as a
// non-insert.
bool insertStatement(std::string_view statement) {
  size_t end = statement.find_first_of(" \t\r\n");
  if (end == std::string_view::npos) return false;
  std::string_view word = statement.substr(0, end);
  return EqualsUpper(word, "INSERT") || EqualsUpper(word, "REPLACE");
}

base::Result<std::unique_ptr<sqlBatch>> newSQLBatch(const base::Ctx& ctx, connection::Conn& conn,
                                                    bool has_transaction_control) {
  auto packet = ScalarInt(ctx, conn, "SELECT @@max_allowed_packet");
  if (!packet.ok()) return packet.error();
  // Keeps 4096 bytes of headroom below the packet size, then clamps: a 64 MiB packet gives 8 MiB,
  // and a packet of 4096 bytes or less gives 1024.
  int64_t limit = std::clamp<int64_t>(*packet - 4096, kBatchMinBytes, kBatchMaxBytes);
  return std::make_unique<sqlBatch>(ctx, conn, limit, !has_transaction_control);
}

base::Error sqlBatch::Add(std::string statement) {
  const int64_t length = static_cast<int64_t>(statement.size());
  if (insertStatement(statement)) {
    // The emptiness test lets a lone insert larger than the limit still be queued and later sent
    // alone. Example: with a limit of 1024 and 900 bytes pending, a 200-byte insert needs 900 +
    // 200 + 2 = 1102, so the queue is flushed first and size becomes 202.
    if (!statements.empty() &&
        (size + length + 2 > limit || statements.size() >= kBatchMaxStatements)) {
      if (base::Error err = Flush()) return err;
    }
    statements.push_back(std::move(statement));
    size += length + 2;
    return {};
  }
  // Pending inserts go first so that statements reach the server in script order.
  if (base::Error err = Flush()) return err;
  auto ran = conn.Exec(ctx, statement);
  calls++;
  checked = false;  // it may have created or altered tables
  return ran.error();
}

base::Error sqlBatch::Flush() {
  if (statements.empty()) return {};
  if (ctx->Done()) return ctx->Err();
  // The engine count is taken only when `checked` is false, which is at the start and after any
  // non-insert statement. A batch is wrapped only when that count is 0.
  if (manageTransactions && !checked) {
    auto others = ScalarInt(ctx, conn,
                            "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                            "TABLE_SCHEMA=DATABASE() AND TABLE_TYPE='BASE TABLE' AND "
                            "ENGINE<>'InnoDB'");
    if (!others.ok()) return others.error();
    transactional = *others == 0;
    checked = true;
  }
  const bool wrapped = manageTransactions && transactional;

  base::Result<uint64_t> ran = uint64_t{0};
  // Example: two wrapped inserts A and B are sent as "START TRANSACTION;\nA;\nB;\nCOMMIT".
  if (!wrapped && statements.size() == 1) {
    ran = conn.Exec(ctx, statements.front());  // no copy of a possibly huge statement
  } else {
    text_.clear();
    // `size` already includes 2 bytes per statement. The extra 32 covers the 27 bytes of
    // transaction markers.
    text_.reserve(static_cast<size_t>(size) + 32);
    if (wrapped) text_ += "START TRANSACTION;\n";
    for (size_t i = 0; i < statements.size(); i++) {
      if (i > 0) text_ += ";\n";
      text_ += statements[i];
    }
    if (wrapped) text_ += ";\nCOMMIT";
    ran = conn.Exec(ctx, text_);
  }
  calls++;
  // On failure the queue and size are left as they were, so they still describe the failed batch.
  if (!ran.ok()) {
    if (wrapped) {
      // The batch is undone as a whole, even after a cancellation.
      base::CancelContext rollback = base::WithTimeout(base::Background(), kRollbackTimeout);
      (void)conn.Exec(rollback.ctx, "ROLLBACK");
      rollback.cancel();
    }
    return base::Wrapf(fmt::format("SQL 批次（{} 条语句）执行失败: %w", statements.size()),
                       ran.error());
  }
  if (wrapped) commits++;
  statements.clear();
  size = 0;
  return {};
}

}  // namespace vesper::engine
