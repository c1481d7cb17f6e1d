/*
 * Accepts a server version text only when its first dot-separated piece parses as a number of at
 * least 8 and the text does not contain "mariadb" in any letter case.
 */
#include "connection/check_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace vesper::connection {

int64_t MajorVersion(std::string_view version) {
  std::string_view first = version.substr(0, version.find('.'));
  int64_t major = 0;
  auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), major);
  // Example: "8.0.36" gives 8, while "8a.1" and "" give 0.
  if (ec != std::errc() || end != first.data() + first.size()) return 0;
  return major;
}

base::Error CheckVersion(std::string_view version) {
  std::string lower(version);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (MajorVersion(version) >= 8 && lower.find("mariadb") == std::string::npos) return {};
  return base::Error::New(fmt::format("需要 MySQL 8+，当前版本 {}", version));
}

}  // namespace vesper::connection
