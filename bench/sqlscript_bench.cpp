// Throughput of the statement reader alone and of reader + import policy over a generated
// mysqldump-like script (header, table definitions, extended INSERTs of about 1 MiB), streamed by
// a generator so that no script is held in memory. The peak_rss_mib counter shows that memory
// does not grow with the script's size (the sizes run from small to large in one process).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "sqlscript/policy.h"
#include "sqlscript/policy_test_access.h"
#include "sqlscript/reader.h"
#include "sqlscript/tokens.h"

namespace vesper::sqlscript {
namespace {

std::string Header() {
  return "-- MySQL dump 10.13  Distrib 9.7.4, for Linux (x86_64)\n"
         "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
         "/*!50503 SET NAMES utf8mb4 */;\n"
         "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;\n"
         "/*!40103 SET TIME_ZONE='+00:00' */;\n"
         "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
         "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
         "DROP TABLE IF EXISTS `orders`;\n"
         "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
         "/*!50503 SET character_set_client = utf8mb4 */;\n"
         "CREATE TABLE `orders` (\n  `id` int NOT NULL AUTO_INCREMENT,\n"
         "  `customer` varchar(100) NOT NULL,\n  `note` text,\n"
         "  `amount` decimal(10,2) DEFAULT NULL,\n  `created` datetime DEFAULT NULL,\n"
         "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n"
         "/*!40101 SET character_set_client = @saved_cs_client */;\n"
         "LOCK TABLES `orders` WRITE;\n"
         "/*!40000 ALTER TABLE `orders` DISABLE KEYS */;\n";
}

// One extended INSERT of about 1 MiB, as mysqldump writes it.
std::string Insert(int seed) {
  std::string s = "INSERT INTO `orders` VALUES ";
  for (int i = 0; s.size() < (1 << 20); i++) {
    if (i > 0) s += ',';
    const int id = seed * 100000 + i;
    fmt::format_to(std::back_inserter(s),
                   "({},'customer {}','it\\'s a note; with -- dashes and a \\\"quote\\\" {}',{}.{},"
                   "'2024-01-02 03:04:05')",
                   id, id % 977, i, id % 10000, 10 + id % 90);
    if (i % 7 == 0) fmt::format_to(std::back_inserter(s), ",({}1,'x',NULL,NULL,NULL)", id);
  }
  s += ";\n";
  return s;
}

// Streams the header, then INSERT statements until `total` bytes have been produced.
class DumpGenerator : public base::ByteReader {
 public:
  explicit DumpGenerator(size_t total) : total_(total) {
    for (int i = 0; i < 4; i++) inserts_.push_back(Insert(i));
    header_ = Header();
    current_ = header_;
  }
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (at_ == current_.size()) {
      if (produced_ >= total_) return size_t{0};
      // A view, not a copy: the generator's own cost should not count against the gate.
      current_ = inserts_[next_++ % inserts_.size()];
      at_ = 0;
    }
    const size_t k = std::min(n, current_.size() - at_);
    std::memcpy(buf, current_.data() + at_, k);
    at_ += k;
    produced_ += k;
    return k;
  }
  size_t produced() const { return produced_; }

 private:
  size_t total_;
  std::vector<std::string> inserts_;
  std::string header_;
  std::string_view current_;
  size_t at_ = 0;
  size_t next_ = 0;
  size_t produced_ = 0;
};

double PeakRssMiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void Run(benchmark::State& state, bool policy) {
  const size_t total = static_cast<size_t>(state.range(0)) << 20;
  size_t bytes = 0;
  for (auto _ : state) {
    DumpGenerator gen(total);
    Reader r = NewReader(gen);
    Policy p = NewPolicy("target_schema");
    for (;;) {
      base::Result<std::string_view> s = r.Next();
      if (!s.ok()) {
        if (!base::Is(s.error(), ErrEndOfInput)) state.SkipWithError(s.error().message().c_str());
        break;
      }
      if (policy) {
        base::Result<std::string> out = p.Analyze(*s);
        if (!out.ok()) {
          state.SkipWithError(out.error().message().c_str());
          break;
        }
        benchmark::DoNotOptimize(out->data());
      } else {
        benchmark::DoNotOptimize(s->data());
      }
    }
    bytes += gen.produced();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["peak_rss_mib"] = PeakRssMiB();
}

// The tokenizer and the policy alone over one ~1 MiB INSERT already in memory, to tell their
// share of the pipeline apart from the reader's.
void BM_Tokens(benchmark::State& state) {
  const std::string stmt = Insert(0);
  for (auto _ : state) {
    base::Result<TokenList> toks = Tokens(stmt);
    benchmark::DoNotOptimize(toks.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stmt.size()));
}

// With state.range(0) == 0 the policy judges every token, as it does for statements that are
// not extended INSERTs of literal rows.
void BM_Analyze(benchmark::State& state) {
  std::string stmt = Insert(0);
  stmt.resize(stmt.size() - 2);  // the reader hands statements out without ";\n"
  Policy p = NewPolicy("target_schema");
  if (state.range(0) == 0) PolicyTestAccess::WithoutShortcut(p);
  for (auto _ : state) {
    base::Result<std::string> out = p.Analyze(stmt);
    if (!out.ok()) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stmt.size()));
}

void BM_Reader(benchmark::State& state) { Run(state, false); }
void BM_ReaderPolicy(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_Reader)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReaderPolicy)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(1);
// After the streaming runs, so that their peak_rss_mib is not raised by these.
BENCHMARK(BM_Tokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyze)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesper::sqlscript

BENCHMARK_MAIN();
