// Quote: an SQL identifier in backticks with inner backticks doubled. Every SQL text the system
// composes around a schema or object name uses it.
#pragma once

#include <string>
#include <string_view>

namespace vesper::connection {

std::string Quote(std::string_view name);

}  // namespace vesper::connection
