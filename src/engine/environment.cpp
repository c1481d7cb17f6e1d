/*
 * Finds the mysqlsh program and asks it for its version. shellPath prefers the path saved in the
 * store and otherwise returns the first candidate that exists and is not a directory, in a fixed
 * order: the PATH search, a bundle folder next to the running program, two fixed install prefixes,
 * then sorted matches of a package glob under the working directory. environment combines that
 * path, the store's directory and the output of `--version`, run under a 15 second limit.
 */
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/process.h"
#include "engine/internals.h"

namespace vesper::engine {

namespace {

constexpr auto kVersionLimit = std::chrono::seconds(15);

// True for anything that exists and is not a directory; stat follows symlinks.
bool IsRegularish(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// An unset PATH finds nothing; an empty entry means the current directory, so "/usr/bin::/bin"
// tries /usr/bin, ., then /bin. Only files that may be executed count.
std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return "";
  std::string_view rest = path;
  while (true) {
    auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsRegularish(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

// Uses the Linux /proc/self/exe link; empty when it cannot be read.
std::string OwnExecutableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "" : exe.parent_path().string();
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // On error the path comes back unchanged; otherwise segments such as "bin/../Resources" are
  // collapsed.
  return ec ? path : abs.lexically_normal().string();
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

std::string Engine::Internals::shellPath() {
  std::string saved = store->Settings();
  // A saved path is returned as it stands, without checking that it exists.
  if (!saved.empty()) return saved;

  std::vector<std::string> candidates;
  if (std::string found = SearchPath("mysqlsh"); !found.empty()) candidates.push_back(found);
  if (std::string dir = OwnExecutableDir(); !dir.empty()) {
    candidates.push_back(dir + "/../Resources/mysql-shell/bin/mysqlsh");
  }
  candidates.push_back("/opt/homebrew/bin/mysqlsh");
  candidates.push_back("/usr/local/bin/mysqlsh");
  glob_t g{};
  // The pattern is relative to the working directory; the matches are sorted so the choice does
  // not depend on directory order.
  if (::glob(".tools/mysqlsh-package/*/Payload/*/bin/mysqlsh", 0, nullptr, &g) == 0) {
    std::vector<std::string> matches(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    std::sort(matches.begin(), matches.end());
    candidates.insert(candidates.end(), matches.begin(), matches.end());
  }
  ::globfree(&g);

  for (const auto& c : candidates) {
    // These candidates are only checked for existence, not for the execute permission the PATH
    // search requires.
    if (IsRegularish(c)) return Absolute(c);
  }
  return "";
}

model::Environment Engine::Internals::environment() {
  model::Environment env;
  env.shellPath = shellPath();
  env.configDir = store->Dir();
  if (env.shellPath.empty()) {
    env.shellError = "未找到 MySQL Shell，请在设置中选择 mysqlsh";
    return env;
  }
  auto [ctx, cancel] = base::WithTimeout(this->ctx, kVersionLimit);
  // Any failure here, including the timeout, becomes shellError while shellPath is still reported.
  auto out = base::RunCombinedOutput(ctx, {env.shellPath, "--version"});
  cancel();
  if (!out.ok()) {
    env.shellError = "MySQL Shell 无法运行: " + out.error().message();
  } else {
    env.shellVersion = Trim(*out);
  }
  return env;
}

}  // namespace vesper::engine
