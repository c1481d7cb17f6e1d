// DialTcp: a connected TCP socket (non-blocking, close-on-exec) to host:port, or the network
// error ("dial tcp ADDRESS: ..."). Gives up after `limit`, or with the context's error as soon
// as `cancel` becomes readable. The caller owns and closes the socket. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/result.h"

namespace vesper::connection {

base::Result<int> DialTcp(const base::Ctx& ctx, const std::string& host, int64_t port,
                          std::chrono::milliseconds limit, int cancel);

}  // namespace vesper::connection
