/*
 * Parameterized tests of App's close guard. beforeClose returns true to keep the window open.
 * While a task runs, a warning dialog is shown, and only the exact quit-and-cancel answer lets the
 * window close; dismissal, any other text and a dialog error all keep it open. An idle app, or one
 * whose startup failed, closes without asking. Shutdown closes the engine once.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace vesper::app {
namespace {

using testing::FakeApp;

struct CloseCase {
  const char* name;
  bool busy;
  const char* answer;
  bool dialog_error;
  bool keep_open;
  bool asked;
};

class CloseGuardTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseGuardTest, OnlyTheExplicitQuitClosesWhileATaskRuns) {
  const CloseCase& c = GetParam();
  FakeApp f;
  f.engine->busy = c.busy;
  f.shell.answer = c.answer;
  f.shell.dialog_error = c.dialog_error;

  // true means the window stays open.
  EXPECT_EQ(f.app.beforeClose(), c.keep_open);
  ASSERT_EQ(f.shell.dialogs.size(), c.asked ? 1u : 0u);
  if (c.asked) {
    const MessageDialogOptions& d = f.shell.dialogs[0];
    EXPECT_EQ(d.type, "warning");
    EXPECT_EQ(d.title, "任务正在运行");
    EXPECT_EQ(d.message, "退出将中断任务；已开始导入的目标可能部分更新。");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"继续运行", "退出并取消"}));
    EXPECT_EQ(d.defaultButton, "继续运行");
    EXPECT_EQ(d.cancelButton, "继续运行");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloseGuardTest,
    ::testing::Values(CloseCase{"Idle", false, "", false, false, false},
                      CloseCase{"KeepRunning", true, "继续运行", false, true, true},
                      CloseCase{"QuitAndCancel", true, "退出并取消", false, false, true},
                      CloseCase{"Dismissed", true, "", false, true, true},
                      CloseCase{"OtherText", true, "退出", false, true, true},
                      CloseCase{"DialogFailed", true, "退出并取消", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CloseGuard, ClosesAtOnceWhenStartUpFailed) {
  testing::FakeShell shell;
  App app;
  app.startup(&shell, base::Background(), base::Error::New("找不到用户配置目录"));
  EXPECT_FALSE(app.beforeClose());
  EXPECT_TRUE(shell.dialogs.empty());
}

TEST(Shutdown, ClosesTheEngine) {
  FakeApp f;
  f.app.shutdown();
  EXPECT_EQ(f.engine->closed, 1);
}

}  // namespace
}  // namespace vesper::app
