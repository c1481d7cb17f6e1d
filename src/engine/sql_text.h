// The text of a column value as the catalog queries read it: NULL reads as empty text.
#pragma once

#include <string>

#include "connection/value.h"

namespace vesper::engine {

inline std::string Text(const connection::Value& v) { return v.value_or(""); }

}  // namespace vesper::engine
