// vesper_bench: runs one real task through the Engine, the way the window does (Prepare, then
// Start, then wait for the final record), against a MySQL server reached as root without a
// password, with a throw-away state folder. Prints one line of figures for scripts/bench.
//
//   vesper_bench import FILE TARGET_PORT TARGET_SCHEMA
//
// Output: "seconds=… prepare_seconds=… script_mb=… mb_per_s=… table_mb=… peak_rss_mb=…", where
// seconds runs from Start to the final record (the task the user waits for; it includes the
// worker's repeated preview check) and prepare_seconds is the preview before it. Exit status 1
// on failure, with the task's error on standard error.
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/temp_path.h"
#include "connection/open.h"
#include "engine/engine.h"
#include "engine/open_sql.h"
#include "store/local_vault.h"
#include "store/store.h"

namespace {

using namespace vesper;

int Fail(const std::string& what) {
  std::fprintf(stderr, "vesper_bench: %s\n", what.c_str());
  return 1;
}

// Bytes of the decompressed script.
int64_t ScriptBytes(const std::string& path) {
  auto in = engine::openSQL(path);
  if (!in.ok()) return -1;
  int64_t total = 0;
  std::string buf(1 << 20, '\0');
  for (;;) {
    auto got = (*in)->Read(buf.data(), buf.size());
    if (!got.ok()) return -1;
    if (*got == 0) return total;
    total += static_cast<int64_t>(*got);
  }
}

double PeakRSSMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Data plus index bytes of the imported schema, as the server counts them after ANALYZE.
double TableMiB(const model::Source& src, const std::string& schema) {
  auto s = connection::Open(base::Background(), src, {});
  if (!s.ok()) return -1;
  auto names = (*s)->Query(base::Background(),
                           "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                           "TABLE_SCHEMA=? AND TABLE_TYPE='BASE TABLE'",
                           {schema});
  if (!names.ok()) return -1;
  for (const auto& row : names->rows) {
    std::string q = "`" + schema + "`.`" + row[0].value_or("") + "`";
    (void)(*s)->Query(base::Background(), "ANALYZE TABLE " + q);
  }
  auto bytes = (*s)->Query(base::Background(),
                           "SELECT CAST(COALESCE(SUM(DATA_LENGTH),0) AS CHAR) FROM "
                           "information_schema.TABLES WHERE TABLE_SCHEMA=?",
                           {schema});
  if (!bytes.ok() || bytes->rows.empty()) return -1;
  return std::atof(bytes->rows[0][0].value_or("0").c_str()) / 1048576.0;
}

int Import(const std::string& file, int port, const std::string& schema) {
  auto state = base::TempDir::Create("bench");
  if (!state.ok()) return Fail(state.error().message());
  auto vault = store::NewLocalVault(state->path() + "/credentials");
  if (!vault.ok()) return Fail(vault.error().message());
  auto st = store::Store::Open(state->path(), std::move(vault).value());
  if (!st.ok()) return Fail(st.error().message());
  std::shared_ptr<store::Store> store = std::move(st).value();

  model::SourceInput in;
  in.source.name = "bench target";
  in.source.host = "127.0.0.1";
  in.source.port = port;
  in.source.user = "root";
  auto saved = store->SaveSource(in);
  if (!saved.ok()) return Fail(saved.error().message());

  std::mutex mu;
  std::condition_variable cv;
  model::Task last;
  bool finished = false;
  engine::Engine eng(store, base::Background(), [&](const model::Task& t) {
    std::lock_guard lock(mu);
    if (t.status != "running") {
      last = t;
      finished = true;
      cv.notify_all();
    }
  });

  model::Request r;
  r.kind = "import";
  r.targetId = saved->id;
  r.targetSchema = schema;
  r.path = std::filesystem::absolute(file).string();
  r.threads = 1;
  r.maxRate = "0";

  using Clock = std::chrono::steady_clock;
  const auto prepare_start = Clock::now();
  auto preview = eng.Prepare(r);
  if (!preview.ok()) return Fail(preview.error().message());
  const auto start = Clock::now();
  auto id = eng.Start(preview->token);
  if (!id.ok()) return Fail(id.error().message());
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return finished; });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double prepare_seconds = std::chrono::duration<double>(start - prepare_start).count();
  eng.WaitIdleForTesting();
  if (last.status != "completed") return Fail(last.status + ": " + last.error);

  const double script_mb = static_cast<double>(ScriptBytes(r.path)) / 1048576.0;
  fmt::print(
      "seconds={:.2f} prepare_seconds={:.2f} script_mb={:.1f} mb_per_s={:.1f} table_mb={:.1f} "
      "peak_rss_mb={:.1f}\n",
      seconds, prepare_seconds, script_mb, script_mb / seconds, TableMiB(saved.value(), schema),
      PeakRSSMiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "import") {
    return Import(argv[2], std::atoi(argv[3]), argv[4]);
  }
  std::fprintf(stderr, "usage: vesper_bench import FILE TARGET_PORT TARGET_SCHEMA\n");
  return 2;
}
