/*
 * Tests for App's operation layer, built on FakeApp, whose engine exposes a shared busy flag and
 * whose shell records events. While the engine is busy, saving or deleting sources and changing
 * settings are refused before any validation runs, but the saved copy and export forms may still
 * change. Engine records reach the page as task:updated events. Before startup every operation is
 * refused. A parameter table drives CallOperation to check its argument decoding, its result
 * encoding and how errors pass through.
 */
#include <gtest/gtest.h>

#include "app/operations.h"
#include "fakes.h"
#include "model/json.h"

namespace vesper::app {
namespace {

using model::OrderedJSON;
using testing::FakeApp;

// Only the fields needed to pass source validation.
model::SourceInput validInput() {
  model::SourceInput in;
  in.source.name = "local";
  in.source.host = "127.0.0.1";
  in.source.port = 3306;
  in.source.user = "root";
  return in;
}

TEST(BusyGuard, RefusesChangesWhileATaskRuns) {
  FakeApp f;
  auto saved = f.app.SaveSource(validInput());
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  f.engine->busy = true;

  // An empty input still gets the busy message, not a validation error, which shows the guard runs
  // first.
  model::SourceInput invalid;  // the guard comes before validation
  EXPECT_EQ(f.app.SaveSource(invalid).error().message(), "任务运行期间不可修改连接配置");
  EXPECT_EQ(f.app.SaveSource(validInput()).error().message(), "任务运行期间不可修改连接配置");
  EXPECT_EQ(f.app.DeleteSource(saved->id).message(), "任务运行期间不可删除数据源");
  EXPECT_EQ(f.app.SaveSettings({"/usr/bin/mysqlsh"}).message(), "任务运行期间不可修改引擎设置");
  // The refused calls changed nothing: the one saved source remains, and the settings stay empty.
  ASSERT_EQ(f.app.ListSources()->size(), 1u);
  EXPECT_EQ(f.app.store()->Settings(), "");
}

TEST(BusyGuard, SavedFormsMayChangeWhileATaskRuns) {
  FakeApp f;
  f.engine->busy = true;
  model::Request r;
  r.sourceId = "abc";
  // The saved forms come back with kind set to copy and export, even though the request left kind
  // empty.
  EXPECT_TRUE(f.app.SaveCopyConfig(r).ok());
  EXPECT_TRUE(f.app.SaveExportConfig(r).ok());
  EXPECT_EQ((*f.app.CopyConfig())->kind, "copy");
  EXPECT_EQ((*f.app.ExportConfig())->kind, "export");
}

TEST(BusyGuard, IdleEngineLetsChangesThrough) {
  FakeApp f;
  auto saved = f.app.SaveSource(validInput());
  ASSERT_TRUE(saved.ok());
  EXPECT_TRUE(f.app.SaveSettings({"/opt/mysqlsh"}).ok());
  EXPECT_EQ(f.app.store()->Settings(), "/opt/mysqlsh");
  EXPECT_TRUE(f.app.DeleteSource(saved->id).ok());
  EXPECT_TRUE(f.app.ListSources()->empty());
}

TEST(Events, EngineRecordsReachThePageAsTaskUpdated) {
  FakeApp f;
  model::Task t;
  t.id = "t1";
  t.status = "running";
  // Calls the emit callback the engine factory captured, as the engine would when it sends a task
  // record.
  f.engine->emit(t);
  ASSERT_EQ(f.shell.events.size(), 1u);
  EXPECT_EQ(f.shell.events[0].first, "task:updated");
  auto back = model::Decode<model::Task>(f.shell.events[0].second);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, t);
}

// An App that was never started. Every listed operation is called with no arguments, and any
// success fails the test; refusals for a wrong argument count count as not running.
TEST(Ready, NothingRunsBeforeStartUp) {
  App app;
  EXPECT_EQ(app.ready().message(), "应用尚未初始化");
  for (const std::string& name : OperationNames()) {
    // Arity does not matter here: only the guard's answer is checked where the arguments fit.
    auto r = CallOperation(app, name, OrderedJSON::array());
    if (r.ok()) ADD_FAILURE() << name << " ran before start-up";
  }
  EXPECT_EQ(app.ListSources().error().message(), "应用尚未初始化");
}

struct CallCase {
  const char* name;
  const char* op;
  const char* args;
  const char* error;  // empty: success, `result` expected
  const char* result;
};

class OperationTableTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(OperationTableTest, DecodesArgumentsAndEncodesResults) {
  const CallCase& c = GetParam();
  FakeApp f;
  auto args = model::ParseJSON(c.args);
  ASSERT_TRUE(args.ok());
  auto r = CallOperation(f.app, c.op, *args);
  // Expected errors are matched as substrings of the message.
  if (*c.error != '\0') {
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
  } else {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(model::DumpJSON(*r), c.result);
  }
}

// An argument of null and an empty shellPath both save settings and return null. Start's error
// comes straight from FakeEngine's "start".
INSTANTIATE_TEST_SUITE_P(
    Calls, OperationTableTest,
    ::testing::Values(CallCase{"Unknown", "DropEverything", "[]", "未知操作：DropEverything", ""},
                      CallCase{"TooFewArguments", "Tables", R"(["id"])",
                               "参数个数不符：需要 2 个，收到 1 个", ""},
                      CallCase{"TooManyArguments", "ListSources", "[1]", "参数个数不符", ""},
                      CallCase{"WrongType", "DeleteSource", "[42]", "第 1 个参数无效", ""},
                      CallCase{"WrongRecordType", "SaveCopyConfig", R"([{"threads":"four"}])",
                               "第 1 个参数无效", ""},
                      CallCase{"EmptyList", "ListSources", "[]", "", "[]"},
                      CallCase{"AbsentRecordIsNull", "CopyConfig", "[]", "", "null"},
                      CallCase{"NoValueIsNull", "SaveSettings", R"([{"shellPath":""}])", "",
                               "null"},
                      CallCase{"NullArgumentIsEmpty", "SaveSettings", "[null]", "", "null"},
                      CallCase{"EngineErrorPassesThrough", "Start", R"(["tok"])", "start", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesper::app
