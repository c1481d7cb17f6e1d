// The page's built files, embedded in the program at build time and served from memory to the
// window and to the test host. Lookups are pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vesper::desktop {

struct PageFile {
  std::string_view path;          // "/index.html", "/assets/index-1a2b.js", ...
  std::string_view content_type;  // with a charset for text
  std::string_view data;
};

// The file at `path`; "/" and "" mean the index page. nullptr when there is none.
const PageFile* FindPageFile(std::string_view path);

// Every embedded file (generated from the page's build output).
extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

}  // namespace vesper::desktop
