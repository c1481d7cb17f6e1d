/*
 * Imports a SQL file in two passes. The analysis writes the rewritten statements to a temporary
 * snapshot without touching the target; only then is a target session opened, dependencies
 * checked, the statements of this connection set, and the same-named tables prepared. The snapshot
 * is then replayed record by record through one SQL batch on that single connection, with progress
 * reported at most every 400 ms. Statements like USE and FOREIGN_KEY_CHECKS belong to the session,
 * so every statement from then on must go through `c`.
 */
#include "engine/load_sql.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <set>

#include "base/file_stream.h"
#include "base/temp_path.h"
#include "base/time_text.h"
#include "base/wipe.h"
#include "connection/open.h"
#include "connection/quote.h"
#include "connection/tables.h"
#include "engine/import_snapshot.h"
#include "engine/pin_import_session.h"
#include "engine/prepare_target.h"
#include "engine/scan_sql.h"
#include "engine/selection.h"
#include "engine/sql_batch.h"

namespace vesper::engine {

using base::Error;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(400);

// Elapsed steady-clock time since `start`, as text.
std::string Since(Clock::time_point start) { return base::FormatDuration(Clock::now() - start); }

// Writes the snapshot of the analysis pass and returns its size; the target is not touched.
base::Result<ScannedSQL> Analyse(const base::Ctx& ctx, const model::Request& req,
                                 const std::string& snapshot, int64_t* size) {
  auto writer = base::FileWriter::Create(snapshot);
  if (!writer.ok()) return writer.error();
  auto scanned = scanSQL(ctx, req.path, req.targetSchema, writer->get());
  if (!scanned.ok()) return scanned.error();
  // Closed before stat so the reported size includes everything flushed; that size is the
  // denominator of progress.
  if (Error err = (*writer)->Close()) return err;
  struct stat st {};
  if (::stat(snapshot.c_str(), &st) != 0) return base::SysError("stat " + snapshot, errno);
  *size = st.st_size;
  return scanned;
}

base::Result<std::unique_ptr<connection::Session>> OpenTarget(Engine::Internals& engine,
                                                              const base::Ctx& ctx,
                                                              const std::string& target_id) {
  store::StoredSource stored = engine.store->Source(target_id);
  if (stored.error) return stored.error;
  auto session = connection::OpenSQLImport(ctx, stored.source, stored.secrets);
  // The secrets are wiped whether the session opened or not.
  for (auto* secret : {&stored.secrets.password, &stored.secrets.sshPassword,
                       &stored.secrets.passphrase, &stored.secrets.privateKey}) {
    base::Wipe(*secret);
  }
  return session;
}

Error Run(const base::Ctx& ctx, connection::Conn& conn, const std::string& sql) {
  // The rows of the result are discarded; only its error is kept.
  return conn.Exec(ctx, sql).error();
}

}  // namespace

Error loadSQL(Engine::Internals& engine, const base::Ctx& ctx, const Reporter& report,
              const model::Request& req) {
  const Clock::time_point started = Clock::now();
  auto snapshot = base::TempFile::Create("sql");  // removed by its guard on every way out
  if (!snapshot.ok()) return snapshot.error();

  report("检查 SQL 文件", "解析语句并创建导入快照，尚未修改目标", 0);
  int64_t total = 0;
  auto scanned = Analyse(ctx, req, snapshot->path(), &total);
  if (!scanned.ok()) return scanned.error();
  const sqlscript::Policy& policy = scanned->policy;
  report("检查 SQL 文件", "校验与快照准备完成，用时 " + Since(started), 0);

  auto session = OpenTarget(engine, ctx, req.targetId);
  if (!session.ok()) return session.error();
  const std::vector<std::string> names = policy.Names();
  // The names the file creates are passed as a set, so duplicates collapse.
  if (Error err = checkDependencies(ctx, **session, req.targetSchema,
                                    std::set<std::string>(names.begin(), names.end()))) {
    return err;
  }
  auto conn = (*session)->Connection(ctx);
  if (!conn.ok()) return conn.error();
  connection::Conn& c = **conn;

  if (Error err = pinImportSession(ctx, c)) return err;
  const std::string schema = connection::Quote(req.targetSchema);
  // With foreign key checks off, tables can be dropped and loaded in file order; they are turned
  // back on after the final COMMIT.
  for (const std::string& sql : {"CREATE DATABASE IF NOT EXISTS " + schema, "USE " + schema,
                                 std::string("SET SESSION FOREIGN_KEY_CHECKS=0")}) {
    if (Error err = Run(ctx, c, sql)) return err;
  }
  // The listing is taken before preparation, so prepareTables sees the target as it was.
  auto listing = connection::Tables(ctx, **session, req.targetSchema);
  if (!listing.ok()) return listing.error();

  report("准备目标表", "只清理 SQL 文件包含的同名表", 0);
  if (Error err = prepareTables(ctx, c, req.targetSchema, policy, *listing)) return err;
  if (Error err = dropRecreatedObjects(ctx, c, req.targetSchema, policy)) return err;

  auto batch = newSQLBatch(ctx, c, policy.HasTransactionControl);
  if (!batch.ok()) return batch.error();
  sqlBatch& b = **batch;

  auto file = base::FileReader::Open(snapshot->path());
  if (!file.ok()) return file.error();
  SnapshotReader records(**file);
  const Clock::time_point phase = Clock::now();
  Clock::time_point last_report = phase;
  int64_t i = 0, bytes = 0;
  std::string statement;
  for (;;) {
    // Cancellation is honoured between statements, never in the middle of one.
    if (ctx->Done()) return ctx->Err();
    auto more = records.Next(statement);
    if (!more.ok()) return more.error();
    if (!*more) break;
    i++;
    const int64_t length = static_cast<int64_t>(statement.size());
    if (Error err = b.Add(std::move(statement))) {
      // `i` is 1-based, so the error names the statement that failed.
      return base::Wrapf(fmt::format("处理至第 {} 条 SQL 时失败: %w", i), err);
    }
    // The moved-from string is reset to a known empty state before Next refills it.
    statement = std::string();
    bytes += length;
    const Clock::time_point now = Clock::now();
    if (now - last_report > kProgressInterval) {
      last_report = now;
      const double seconds = std::chrono::duration<double>(now - phase).count();
      // 50 MiB of statements in 10 s gives 5.0 MiB/s.
      const double rate = seconds > 0 ? static_cast<double>(bytes) / 1048576.0 / seconds : 0;
      report("导入 SQL",
             fmt::format("已执行 {} 条语句 · {:.1f} MiB/s", i - static_cast<int64_t>(b.pending()),
                         rate),
             total > 0 ? 100.0 * static_cast<double>(bytes) / static_cast<double>(total) : 0);
    }
  }

  // Statements still held by the batch are sent before the closing COMMIT.
  if (Error err = b.Flush()) return err;
  for (const char* sql : {"COMMIT", "SET SESSION FOREIGN_KEY_CHECKS=1"}) {
    if (Error err = Run(ctx, c, sql)) return err;
  }
  report("导入 SQL",
         fmt::format("完成 {} 条语句 · {} 次发送 · {} 个自动事务批次 · 写入用时 {}", i, b.calls,
                     b.commits, Since(phase)),
         100);
  return {};
}

}  // namespace vesper::engine
