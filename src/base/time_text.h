// Points in time that remember their zone, and the texts the system writes for times and
// durations: RFC 3339 for records, "hh:mm:ss" for log lines, the local stamp for default file
// names, and durations with unit letters for reports. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vesper::base {

// A point in time with the UTC offset of the zone it was taken in.
struct Time {
  std::chrono::system_clock::time_point at{};
  int32_t offset_seconds = 0;  // east of UTC
  bool operator==(const Time&) const = default;
};

// The present moment in the local zone (offset from the C library's local time).
Time Now();

// RFC 3339 in the zone of `t`: "2026-12-15T05:09:27.1234Z" or "...+08:00"; up to nine fraction
// digits with trailing zeros dropped (no fraction when it is zero).
std::string FormatRFC3339(const Time& t);
// Reads what FormatRFC3339 writes (any fraction length, "Z" or "±hh:mm"); keeps the offset.
Result<Time> ParseRFC3339(std::string_view text);

// "hh:mm:ss" of `t` in its own zone, for task log lines.
std::string LogClock(const Time& t);
// "YYYYMMDD-hhmmss" of `t` in its own zone, for proposed backup names.
std::string LocalStamp(const Time& t);

// Rounded to the millisecond, largest unit first: 1m2.004s, 2.5s, 1h0m0s; under one second
// whole milliseconds (250ms); zero is 0s. Negative durations get a leading "-".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace vesper::base
