// The states the crash child saves: each one's length and content depend on its number, so a
// torn or mixed write cannot pass for a saved state.
#pragma once

#include <string>

namespace vesper::store::testing {

inline std::string SettingsFor(long i) {
  return std::to_string(i) + ":" + std::string(static_cast<size_t>(i * 37 % 9000), 'a' + i % 26);
}

}  // namespace vesper::store::testing
