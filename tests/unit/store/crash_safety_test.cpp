#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "base/files.h"
#include "crash_state.h"
#include "store/store.h"
#include "support/scratch_dir.h"

namespace vesper::store {
namespace {

// A child saves the store in a loop and is killed with SIGKILL at random moments; after every
// kill state.json must parse and be exactly one of the states that were saved.
TEST(StoreCrashSafety, KilledWritersNeverLeaveATornStateFile) {
  vesper::testing::ScratchDir tmp;
  const std::string dir = tmp / "state";
  std::mt19937 rng(12345);
  long start = 0;
  int checked = 0;
  for (int round = 0; round < 150; round++) {
    std::string start_arg = std::to_string(start);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(ready[1], 1);
      ::execl(STORE_CRASH_CHILD, STORE_CRASH_CHILD, dir.c_str(), start_arg.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(ready[1]);
    char line[8];
    ssize_t got = ::read(ready[0], line, sizeof line);
    ::close(ready[0]);
    ASSERT_GT(got, 0) << "child did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0)
        << "child failed on its own, exit " << WEXITSTATUS(status);

    auto text = base::ReadFile(dir + "/state.json");
    if (!text.ok()) continue;  // killed before the very first save
    auto data = model::Decode<StateData>(*text);
    ASSERT_TRUE(data.ok()) << "round " << round << ": " << data.error().message();
    const std::string& path = data->settings.shellPath;
    long n = std::atol(path.c_str());
    StateData expected;
    expected.settings.shellPath = path.empty() ? "" : testing::SettingsFor(n);
    ASSERT_EQ(*text, model::Encode(expected, 2)) << "round " << round;
    checked++;
    start += 100000;  // later rounds save other states
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace vesper::store
