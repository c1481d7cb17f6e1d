// CheckVersion: the server version gate. MySQL 8 and later pass; older servers and every MariaDB
// server fail with the user-facing refusal that shows the whole version text. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace vesper::connection {

base::Error CheckVersion(std::string_view version);

// The first dot-separated piece as a decimal number; 0 when that piece is not one.
int64_t MajorVersion(std::string_view version);

}  // namespace vesper::connection
