// RevealExport: which task records may be shown in the file manager.
#include <gtest/gtest.h>

#include <fstream>

#include "app/operations.h"
#include "unit/app/fakes.h"

namespace vesper::app {
namespace {

// One table row. The stored task always has id "t1", while the operation is called with `id`, so
// any other id exercises an unknown task.
struct RevealCase {
  const char* name;
  const char* id;
  const char* kind;
  const char* status;
  const char* path;   // "@" stands for an existing file in the scratch directory
  const char* error;  // empty: shown in the file manager
};

class RevealExportTest : public ::testing::TestWithParam<RevealCase> {};

// Each case writes a real file in the scratch directory, stores one task built from the row, and
// calls RevealExport through the operation table. On success the fake shell must have recorded
// exactly that path; on failure it must have recorded nothing.
TEST_P(RevealExportTest, RefusesAllButAnExistingCompletedExport) {
  const RevealCase& c = GetParam();
  testing::FakeApp f;
  const std::string existing = f.dir / "backup.sql.zst";
  std::ofstream(existing) << "x";
  model::Task task;
  task.id = "t1";
  task.kind = c.kind;
  task.status = c.status;
  // Only "@" is mapped to the existing file. Other paths are stored verbatim, so "" and a relative
  // name reach the operation unchanged.
  task.path = std::string(c.path) == "@" ? existing : c.path;
  ASSERT_TRUE(f.app.store()->PutTask(task).ok());

  auto r = CallOperation(f.app, "RevealExport", model::OrderedJSON::array({c.id}));
  if (*c.error == '\0') {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(f.shell.revealed, std::vector<std::string>{task.path});
  } else {
    ASSERT_FALSE(r.ok());
    // rfind(prefix, 0) == 0 checks that the message starts with the expected text. The Deleted
    // case ends its prefix after the path and ": ", so whatever reason follows is not checked.
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
    EXPECT_TRUE(f.shell.revealed.empty());
  }
}

// The last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Tasks, RevealExportTest,
    ::testing::Values(
        RevealCase{"Existing", "t1", "export", "completed", "@", ""},
        RevealCase{"UnknownTask", "t2", "export", "completed", "@", "任务记录不存在"},
        RevealCase{"RunningExport", "t1", "export", "running", "@",
                   "只有已完成的导出任务可以打开所在目录"},
        RevealCase{"CompletedImport", "t1", "import", "completed", "@",
                   "只有已完成的导出任务可以打开所在目录"},
        RevealCase{"EmptyPath", "t1", "export", "completed", "", "导出路径无效"},
        RevealCase{"RelativePath", "t1", "export", "completed", "backup.sql", "导出路径无效"},
        RevealCase{"Deleted", "t1", "export", "completed", "/nonexistent/vesper/backup.sql",
                   "导出文件或目录已移动、删除或暂时不可访问：/nonexistent/vesper/backup.sql: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesper::app
