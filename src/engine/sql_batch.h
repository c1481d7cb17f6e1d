// sqlBatch: sends an import's statements over one connection in order, grouping INSERT and
// REPLACE statements into batches of at most 64 within the byte budget, each in its own
// transaction when the script has no transaction control and every base table of the current
// schema is InnoDB. Add and Flush return the server's error (a failed batch as
// "SQL 批次（%d 条语句）执行失败: %w", rolled back when it was wrapped). One thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "connection/conn.h"

namespace vesper::engine {

inline constexpr int64_t kBatchMaxBytes = 8 * 1024 * 1024;
inline constexpr int64_t kBatchMinBytes = 1024;
inline constexpr size_t kBatchMaxStatements = 64;

// True when the statement's first word is INSERT or REPLACE (any letter case).
bool insertStatement(std::string_view statement);

class sqlBatch {
 public:
  sqlBatch(base::Ctx ctx, connection::Conn& conn, int64_t limit, bool manage_transactions)
      : ctx(std::move(ctx)), conn(conn), limit(limit), manageTransactions(manage_transactions) {}

  // Queues an insert, or flushes and runs any other statement on its own.
  base::Error Add(std::string statement);
  // Sends the pending inserts as one query text.
  base::Error Flush();

  size_t pending() const { return statements.size(); }

  const base::Ctx ctx;
  connection::Conn& conn;
  const int64_t limit;            // byte budget of one batch
  const bool manageTransactions;  // the script controls no transactions itself
  bool checked = false;           // the engine check is current
  bool transactional = false;     // its result: every base table is InnoDB
  std::vector<std::string> statements;
  int64_t size = 0;     // pending bytes, each statement counted with 2 more
  int64_t calls = 0;    // query texts sent
  int64_t commits = 0;  // batches sent inside an automatic transaction

 private:
  std::string text_;  // the query text being sent, kept for its capacity
};

// Reads the server's max_allowed_packet for the budget. `conn` must outlive the batch.
base::Result<std::unique_ptr<sqlBatch>> newSQLBatch(const base::Ctx& ctx, connection::Conn& conn,
                                                    bool has_transaction_control);

}  // namespace vesper::engine
