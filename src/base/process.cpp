/*
 * Starts a program directly with posix_spawn, collects everything it writes to stdout and stderr
 * through one pipe, then reaps it. The child runs in its own process group with no blocked signals
 * and default signal dispositions, so one kill on the group also reaches processes it starts in
 * that group. The context is watched in two phases: while reading, a guard kills the group when
 * the context ends; after the pipe closes, polling waitpid keeps checking the context until the
 * child exits.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vesper::base {

Result<std::string> RunCombinedOutput(const Ctx& ctx, const std::vector<std::string>& argv) {
  if (argv.empty()) return Error::New("run: no program");
  if (Error err = ctx->Err()) return err;
  int fds[2];
  // Close-on-exec keeps the read end, and the write end apart from its dup2 copies on 1 and 2, out
  // of the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) return SysError("pipe", errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return SysError("start " + argv[0], rc);
  }

  std::string output;
  {
    // Killing the group closes the pipe, which ends the read loop. The child is not reaped
    // while this guard exists, so its pid cannot have been reused when the kill comes.
    OnDoneGuard kill_on_done(ctx, [pid] { ::kill(-pid, SIGKILL); });
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        output.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(fds[0]);
  }
  // A program may close its output and linger: keep honouring the context until it is reaped.
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (r == 0 && ctx->WaitFor(std::chrono::milliseconds(20))) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
  }
  if (Error err = ctx->Err()) return err;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) return Error::New("signal: " + std::to_string(WTERMSIG(status)));
  return output;
}

}  // namespace vesper::base
