# Writes OUT, a C++ source holding every file below DIST as a PageFile (see page_files.h).
cmake_minimum_required(VERSION 3.25)
# Run as: cmake -DDIST=<dir> -DOUT=<file.cpp> -P embed_page.cmake
if(NOT IS_DIRECTORY "${DIST}")
  message(FATAL_ERROR "page build output ${DIST} is missing")
endif()
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
if(NOT "index.html" IN_LIST files)
  message(FATAL_ERROR "page build output ${DIST} has no index.html")
endif()

function(content_type name out)
  string(TOLOWER "${name}" lower)
  set(t "application/octet-stream")
  if(lower MATCHES "\\.html$")
    set(t "text/html; charset=utf-8")
  elseif(lower MATCHES "\\.(js|mjs)$")
    set(t "text/javascript; charset=utf-8")
  elseif(lower MATCHES "\\.css$")
    set(t "text/css; charset=utf-8")
  elseif(lower MATCHES "\\.json$")
    set(t "application/json; charset=utf-8")
  elseif(lower MATCHES "\\.svg$")
    set(t "image/svg+xml")
  elseif(lower MATCHES "\\.png$")
    set(t "image/png")
  elseif(lower MATCHES "\\.ico$")
    set(t "image/x-icon")
  elseif(lower MATCHES "\\.woff2$")
    set(t "font/woff2")
  elseif(lower MATCHES "\\.txt$")
    set(t "text/plain; charset=utf-8")
  endif()
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

set(arrays "")
set(entries "")
set(i 0)
foreach(f IN LISTS files)
  file(READ "${DIST}/${f}" hex HEX)
  file(SIZE "${DIST}/${f}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  # A trailing zero keeps empty files legal as arrays; it is not part of the data.
  string(APPEND arrays "alignas(8) const unsigned char kData${i}[] = {\n${bytes}0};\n")
  content_type("${f}" type)
  string(APPEND entries "    {\"/${f}\", \"${type}\", {reinterpret_cast<const char*>(kData${i}), ${size}}},\n")
  math(EXPR i "${i} + 1")
endforeach()

set(text "// Generated from the page's build output by embed_page.cmake; do not edit.
#include \"desktop/page_files.h\"

namespace vesper::desktop {
namespace {
${arrays}}  // namespace

const PageFile kPageFiles[] = {
${entries}};
const size_t kPageFileCount = ${i};

}  // namespace vesper::desktop
")
# Rewrite only on change, so an unchanged page does not recompile.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
