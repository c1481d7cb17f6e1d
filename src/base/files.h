// File-system helpers for state files: atomic replacement, whole-file reads and private
// directories. Errors name the path and the OS reason; a missing file is recognisable by
// identity (ErrNotExist). Any thread; no shared state.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

// Identity of errors caused by a path that does not exist (ENOENT).
extern const Error ErrNotExist;

// Replaces `path` with `content` in one step: a temporary file in the same directory named
// `temp_prefix` + random part, mode 0600, written, synced, closed, then renamed over `path`.
// The temporary name is removed on every way out; on failure the old file is untouched.
Error WriteFileAtomic(const std::string& path, std::string_view content,
                      std::string_view temp_prefix);

// The whole content of `path`. ErrNotExist (wrapped with the path) when it does not exist.
Result<std::string> ReadFile(const std::string& path);

// Creates `path` and missing parents with `mode`, then sets `mode` on `path` itself (also when
// it already existed).
Error MakeDirs(const std::string& path, mode_t mode);

// Joins two path elements with one "/".
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace vesper::base
