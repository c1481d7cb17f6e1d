// What the SQL import tests share: an engine whose store holds root on the sandbox's target
// server, a throw-away target schema (imp_ prefix, dropped afterwards), a private temporary
// folder that must hold no import snapshot when the test ends, and a direct run of loadSQL
// that keeps every report. Tests only; one thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/internals.h"
#include "engine/load_sql.h"
#include "support/sandbox_server.h"
#include "store/local_vault.h"
#include "support/scratch_dir.h"

namespace vesper::engine::testing {

inline std::string ImpName(const std::string& what) {
  static int n = 0;
  return "imp_" + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

struct Report {
  std::string stage, detail;
  double progress;
};

class ImportFixture {
 public:
  ImportFixture() {
    // Scratch files of the code under test go to a folder of this test alone.
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old != nullptr ? old : "";
    had_tmpdir_ = old != nullptr;
    std::filesystem::create_directories(scratch_);
    ::setenv("TMPDIR", scratch_.c_str(), 1);

    auto vault = store::NewLocalVault(state.path() + "/credentials");
    store = std::move(store::Store::Open(state.path(), std::move(vault).value())).value();
    engine = std::make_unique<Engine>(store, base::Background(), nullptr);
    model::SourceInput in;
    in.source.name = "目标库";
    in.source.host = "127.0.0.1";
    in.source.port = connection::testing::TargetPort();
    in.source.user = "root";
    auto saved = store->SaveSource(in);
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    if (saved.ok()) target_id = saved->id;
  }

  ~ImportFixture() {
    engine.reset();
    dst.Exec("DROP DATABASE IF EXISTS `" + schema + "`");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(scratch_)) {
      left.push_back(e.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << "scratch files left behind, first: " << left.front();
    std::filesystem::remove_all(scratch_);
    if (had_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  model::Request Request(const std::string& path) const {
    model::Request r;
    r.kind = "import";
    r.targetId = target_id;
    r.targetSchema = schema;
    r.path = path;
    r.threads = 1;
    r.maxRate = "0";
    return r;
  }

  // Writes `text` as a script file in the test's files folder and returns its path.
  std::string Script(const std::string& text, const std::string& name = "script.sql") {
    std::string path = files / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Runs the import of `path`; `on_report` may cancel through `cancel`.
  base::Error Load(const std::string& path,
                   const std::function<void(const Report&)>& on_report = nullptr) {
    reports.clear();
    base::CancelContext c = base::WithCancel(base::Background());
    cancel = c.cancel;
    Reporter report = [&](const std::string& s, const std::string& d, double p) {
      reports.push_back({s, d, p});
      if (on_report) on_report(reports.back());
    };
    base::Error err = loadSQL(EngineTestAccess::Of(*engine), c.ctx, report, Request(path));
    c.cancel();
    return err;
  }

  // The last log line, or empty.
  std::string LastDetail() const { return reports.empty() ? "" : reports.back().detail; }

  std::string Count(const std::string& table) {
    return dst.Scalar("SELECT COUNT(*) FROM `" + schema + "`.`" + table + "`").value_or("?");
  }
  bool SchemaExists() {
    return dst.Scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" +
                      schema + "'") == "1";
  }

  vesper::testing::ScratchDir state, files;
  std::shared_ptr<store::Store> store;
  std::unique_ptr<Engine> engine;
  std::string target_id;
  std::string schema = ImpName("dst");
  connection::testing::Admin dst{connection::testing::TargetPort()};
  std::vector<Report> reports;
  std::function<void()> cancel;

 private:
  std::string scratch_ = files / "tmp";
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

}  // namespace vesper::engine::testing
