// UserConfigDir: the platform's per-user configuration directory, under which the application
// keeps "Vesper DB". On Linux $XDG_CONFIG_HOME when it is absolute, else ~/.config. Fails when no
// home directory can be found. Any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace vesper::app {

base::Result<std::string> UserConfigDir();

}  // namespace vesper::app
