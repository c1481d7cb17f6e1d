// Reading a large table (64 MiB in 4 KiB rows) from the sandbox source server, directly and
// through the SSH tunnel of the sandbox sshd, to compare the tunnel's throughput with a plain
// connection. Needs `scripts/sandbox start` (run as root: it reads the sandbox's client key).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "connection/open.h"
#include "connection/session.h"

namespace vesper::connection {
namespace {

// 16384 rows of 4096 bytes each make up the 64 MiB read per iteration; Prepare compares the row
// count against this value to decide whether to rebuild.
constexpr int kRows = 16384;
const char* kSchema = "conn_bench_tunnel";

// An unset and an empty variable both yield the fallback, so an exported but blank variable does
// not blank a port or a path.
std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

std::string SshState() { return Env("VESPER_SANDBOX_STATE", "/var/lib/vesper-sandbox") + "/ssh"; }

// Runs ssh-keygen on the host's public key and keeps the second whitespace-separated field of its
// first output line, the one after the key size. Returns an empty string when the command cannot
// start or prints nothing.
std::string HostFingerprint() {
  std::string cmd = "ssh-keygen -l -E sha256 -f " + SshState() + "/ssh_host_ed25519_key.pub";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char line[512] = {};
  std::string out = fgets(line, sizeof line, p) != nullptr ? line : "";
  pclose(p);
  std::istringstream in(out);
  std::string bits, fp;
  in >> bits >> fp;
  return fp;
}

// Both variants connect to the same server address; the tunnel variant also goes through sshd with
// key authentication and pins the host fingerprint. A non-numeric port from the environment
// becomes 0 through atoi.
model::Source Source(bool tunnel) {
  model::Source s;
  s.name = "bench";
  s.host = "127.0.0.1";
  s.port = std::atoi(Env("VESPER_MYSQL_SOURCE_PORT", "33061").c_str());
  s.user = "root";
  if (tunnel) {
    s.ssh.enabled = true;
    s.ssh.host = "127.0.0.1";
    s.ssh.port = std::atoi(Env("VESPER_SSH_PORT", "32222").c_str());
    s.ssh.user = "vesper-ssh";
    s.ssh.auth = "key";
    s.ssh.keyPath = SshState() + "/keys/ed25519";
    s.ssh.fingerprint = HostFingerprint();
  }
  return s;
}

// Makes the table once; later runs find it filled.
bool Prepare(benchmark::State& state, Session& session) {
  auto ctx = base::Background();
  auto held = session.Connection(ctx);  // the session variable below must stay on one connection
  if (!held) {
    state.SkipWithError(held.error().message().c_str());
    return false;
  }
  Conn& s = **held;
  auto n = s.Query(ctx, std::string("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA='") +
                            kSchema + "' AND TABLE_NAME='t'");
  // The rebuild is skipped only when the table exists and holds exactly kRows rows; a failed query
  // falls through to a rebuild.
  if (n && n->rows.at(0).at(0) == "1") {
    auto rows = s.Query(ctx, std::string("SELECT COUNT(*) FROM ") + kSchema + ".t");
    if (rows && rows->rows.at(0).at(0) == std::to_string(kRows)) return true;
  }
  for (std::string sql :
       {std::string("CREATE DATABASE IF NOT EXISTS ") + kSchema,
        std::string("DROP TABLE IF EXISTS ") + kSchema + ".t",
        std::string("CREATE TABLE ") + kSchema + ".t (id INT PRIMARY KEY, v VARBINARY(4096))",
        std::string("INSERT INTO ") + kSchema +
            ".t WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < " +
            std::to_string(kRows) + ") SELECT i, CONCAT(RANDOM_BYTES(1024), RANDOM_BYTES(1024), " +
            "RANDOM_BYTES(1024), RANDOM_BYTES(1024)) FROM n"}) {
    auto ctx2 = base::Background();
    // Only the fourth statement contains INSERT. Its recursive CTE descends about 16384 levels,
    // above MySQL's default recursion limit of 1000, so the limit is raised first on the same held
    // connection.
    if (sql.find("INSERT") != std::string::npos) {
      if (auto r = s.Exec(ctx2, "SET SESSION cte_max_recursion_depth = 100000"); !r) {
        state.SkipWithError(r.error().message().c_str());
        return false;
      }
    }
    if (auto r = s.Exec(ctx2, sql); !r) {
      state.SkipWithError(r.error().message().c_str());
      return false;
    }
  }
  return true;
}

void BM_ReadTable(benchmark::State& state) {
  const bool tunnel = state.range(0) != 0;
  state.SetLabel(tunnel ? "ssh tunnel" : "direct");
  // The session is opened and filled outside the timed loop, so connection and tunnel setup are
  // not measured.
  auto s = Open(base::Background(), Source(tunnel), model::Secrets{});
  if (!s) {
    state.SkipWithError(s.error().message().c_str());
    return;
  }
  if (!Prepare(state, **s)) return;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto reader =
        (*s)->Stream(base::Background(), std::string("SELECT id, v FROM ") + kSchema + ".t");
    if (!reader) {
      state.SkipWithError(reader.error().message().c_str());
      return;
    }
    Row row;
    for (;;) {
      auto more = (*reader)->Next(row);
      if (!more) {
        state.SkipWithError(more.error().message().c_str());
        return;
      }
      if (!*more) break;
      // Only the v column's bytes count, so each full pass adds 16384 × 4096 = 67108864 bytes.
      bytes += static_cast<int64_t>(row.at(1)->size());
    }
  }
  state.SetBytesProcessed(bytes);
}
// Arg 0 is direct and 1 is the tunnel. Real time is measured because the cost is mostly waiting on
// the network, which CPU time would miss.
BENCHMARK(BM_ReadTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vesper::connection

BENCHMARK_MAIN();
