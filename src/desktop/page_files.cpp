/*
 * Finds an embedded file by exact path with a linear scan; "" and "/" both mean "/index.html".
 */
#include "desktop/page_files.h"

namespace vesper::desktop {

const PageFile* FindPageFile(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (size_t i = 0; i < kPageFileCount; ++i) {
    if (kPageFiles[i].path == path) return &kPageFiles[i];
  }
  return nullptr;
}

}  // namespace vesper::desktop
