/*
 * Resolves the per-user configuration directory from an absolute XDG_CONFIG_HOME, or else appends
 * .config to an absolute HOME or to the password database's home entry.
 */
#include "app/config_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/files.h"

namespace vesper::app {

base::Result<std::string> UserConfigDir() {
  // Relative values are ignored, as the XDG base directory rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg);
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else {
    // Fallback for when HOME is unset or relative; a lookup error, a missing entry or a relative
    // pw_dir leaves home empty.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
      home = found->pw_dir;
    }
  }
  if (home.empty()) return base::Error::New("找不到用户配置目录：没有主目录");
  return base::JoinPath(home, ".config");
}

}  // namespace vesper::app
