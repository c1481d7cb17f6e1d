/*
 * Converts Time values to and from the text forms the system writes. Formatting goes through
 * ToCivil, which shifts the UTC instant by the stored offset and splits it into calendar date,
 * time of day and leftover nanoseconds with std::chrono's civil calendar. ParseRFC3339 checks a
 * fixed-position layout with Digits, validates date and time ranges, reads an optional fraction
 * and the zone, then turns local seconds back into UTC. FormatDuration works on a rounded
 * millisecond count alone.
 */
#include "base/time_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>
#include <limits>

namespace vesper::base {

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

// The wall-clock fields of `t` in its own zone.
struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  int64_t nanos;  // within the second
};

// Flooring rather than truncating keeps nanos within one second for times before 1970: -0.5 s
// becomes second -1 plus 500000000 ns.
Civil ToCivil(const Time& t) {
  const auto secs = floor<seconds>(t.at);
  const int64_t nanos = (t.at - secs).count();
  // Seconds are int64 here, so adding the offset cannot overflow for any representable time.
  const std::chrono::sys_seconds local = secs + seconds(t.offset_seconds);
  // Flooring to days likewise keeps in_day within 0..86399, so hour, minute and second never go
  // negative.
  const auto day = floor<days>(local);
  const std::chrono::year_month_day ymd(day);
  const int64_t in_day = (local - day).count();
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(in_day / 3600),
               static_cast<unsigned>(in_day / 60 % 60),
               static_cast<unsigned>(in_day % 60),
               nanos};
}

Error BadTime(std::string_view text, std::string_view why) {
  return Error::New(fmt::format("invalid RFC 3339 time \"{}\": {}", text, why));
}

// Reads exactly `width` decimal digits at `pos`.
bool Digits(std::string_view s, size_t pos, size_t width, int* out) {
  // A field that runs past the end fails rather than reading beyond the text.
  if (pos + width > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

Time Now() {
  Time t;
  t.at = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(t.at);
  std::tm local{};
  // If localtime_r fails, the offset stays 0 and the time reads as UTC.
  if (localtime_r(&secs, &local) != nullptr)
    t.offset_seconds = static_cast<int32_t>(local.tm_gmtoff);
  return t;
}

std::string FormatRFC3339(const Time& t) {
  const Civil c = ToCivil(t);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day,
                                c.hour, c.minute, c.second);
  if (c.nanos != 0) {
    std::string frac = fmt::format("{:09d}", c.nanos);
    // For example 120000000 ns formats as "120000000" and is trimmed to ".12"; nanos is nonzero
    // here, so a nonzero digit always remains.
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    // An offset of -19800 s gives abs 19800, hours 5 and minutes 330 % 60 = 30, so "-05:30".
    const int32_t abs = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
    // Seconds of an offset have no place in RFC 3339; whole minutes are what zones use.
    out +=
        fmt::format("{}{:02d}:{:02d}", t.offset_seconds < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  }
  return out;
}

Result<Time> ParseRFC3339(std::string_view text) {
  int year, month, day, hour, minute, second;
  // Each size check precedes the separator it guards, and Digits checks its own bounds, so a short
  // text fails here without reading past its end.
  if (!Digits(text, 0, 4, &year) || text.size() < 5 || text[4] != '-' ||
      !Digits(text, 5, 2, &month) || text.size() < 8 || text[7] != '-' ||
      !Digits(text, 8, 2, &day) || text.size() < 11 || (text[10] != 'T' && text[10] != 't') ||
      !Digits(text, 11, 2, &hour) || text.size() < 14 || text[13] != ':' ||
      !Digits(text, 14, 2, &minute) || text.size() < 17 || text[16] != ':' ||
      !Digits(text, 17, 2, &second)) {
    return BadTime(text, "expected YYYY-MM-DDThh:mm:ss");
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year),
                                        std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return BadTime(text, "no such date");
  if (hour > 23 || minute > 59 || second > 59) return BadTime(text, "time of day out of range");

  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // The first fraction digit is worth 10^8 ns, so ".25" gives 200000000 + 50000000 = 250000000;
    // once scale reaches 0, further digits are still consumed so the zone is found after them.
    int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the ninth are below the clock's resolution and are dropped.
      nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return BadTime(text, "missing fraction digits after '.'");
  }

  Time t;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool west = text[pos] == '-';
    int oh, om;
    if (!Digits(text, pos + 1, 2, &oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, &om)) {
      return BadTime(text, "expected zone offset as ±hh:mm");
    }
    if (oh > 23 || om > 59) return BadTime(text, "zone offset out of range");
    t.offset_seconds = (west ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return BadTime(text, "missing zone (Z or ±hh:mm)");
  }
  if (pos != text.size()) return BadTime(text, "unexpected text after the zone");

  // Days since the epoch times 86400 plus the time of day give wall-clock seconds; subtracting the
  // offset yields UTC, so 08:00+08:00 becomes 00:00Z.
  const int64_t local = static_cast<int64_t>(sys_days(ymd).time_since_epoch().count()) * 86400 +
                        hour * 3600 + minute * 60 + second;
  const int64_t utc = local - t.offset_seconds;
  // The clock counts nanoseconds in 64 bits: roughly the years 1678 to 2261.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  // The limit keeps one second of margin so that adding up to 999999999 ns stays inside the int64
  // nanosecond range.
  if (utc > kLimit || utc < -kLimit) return BadTime(text, "year out of the supported range");
  t.at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds(utc) +
                                                                      nanoseconds(nanos)));
  return t;
}

std::string LogClock(const Time& t) {
  const Civil c = ToCivil(t);
  return fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
}

std::string LocalStamp(const Time& t) {
  const Civil c = ToCivil(t);
  return fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  const int64_t ns = d.count();
  // Unsigned arithmetic so that the most negative duration has a magnitude too.
  const uint64_t mag = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  const uint64_t ms = (mag + 500000) / 1000000;  // half a millisecond rounds away from zero
  // Anything under half a millisecond, such as 499999 ns, rounds to 0 and prints as 0s with no
  // sign.
  if (ms == 0) return "0s";
  std::string out = ns < 0 ? "-" : "";
  if (ms < 1000) return out + fmt::format("{}ms", ms);

  // 62004 ms splits into 0 h, 1 m, 2 s and 4 ms, giving "1m2.004s"; minutes print whenever hours
  // do, so 3600000 ms is "1h0m0s".
  const uint64_t hours = ms / 3600000;
  const uint64_t minutes = ms / 60000 % 60;
  const uint64_t secs = ms / 1000 % 60;
  const uint64_t frac = ms % 1000;
  if (hours > 0) out += fmt::format("{}h", hours);
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += fmt::format("{}", secs);
  if (frac != 0) {
    std::string f = fmt::format("{:03d}", frac);
    // Only trailing zeros are cut: 500 ms becomes ".5" while 40 ms keeps ".04".
    f.erase(f.find_last_not_of('0') + 1);
    out += '.';
    out += f;
  }
  out += 's';
  return out;
}

}  // namespace vesper::base
