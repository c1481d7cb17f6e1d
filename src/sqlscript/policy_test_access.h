// PolicyTestAccess: lets tests and fuzz targets judge statements without the extended-INSERT
// shortcut, to check that it never changes an answer. Not for production code.
#pragma once

#include "sqlscript/policy.h"

namespace vesper::sqlscript {

struct PolicyTestAccess {
  static void WithoutShortcut(Policy& p) { p.insertShortcut_ = false; }
};

}  // namespace vesper::sqlscript
