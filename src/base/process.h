// Running a program to completion under a context: the process is killed (with its process
// group) as soon as the context ends. No shell is involved; arguments are passed as they are.
// Any thread.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace vesper::base {

// Runs argv[0] with the arguments argv[1..], standard input from /dev/null, and returns its
// standard output and standard error together. Fails with the start error, "exit status N",
// "signal: N", or the context's error when the context ended first.
Result<std::string> RunCombinedOutput(const Ctx& ctx, const std::vector<std::string>& argv);

}  // namespace vesper::base
