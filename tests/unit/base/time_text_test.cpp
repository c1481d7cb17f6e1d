/*
 * Checks the time helpers. FormatDuration rounds to milliseconds and writes h, m, s or ms units.
 * FormatRFC3339 and ParseRFC3339 convert a Time, which is an instant plus an offset in seconds, to
 * and from text on that offset's local clock, and must round-trip exactly. LogClock and LocalStamp
 * show local time, and Now takes the offset of the process's time zone. Every fixed instant comes
 * from At: one UTC second plus nanoseconds.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vesper::base {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using std::chrono::sys_days;
using std::chrono::system_clock;

// 2026-12-15 05:09:27 UTC plus `ns`.
system_clock::time_point At(int64_t ns = 0) {
  using namespace std::chrono;
  // Building from sys_days makes the instant exact in UTC, whatever the machine's zone.
  return sys_days(year(2026) / December / 15) + 5h + 9min + 27s + nanoseconds(ns);
}

TEST(FormatDuration, RoundsToMillisecondsWithUnitLetters) {
  const struct {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {400us, "0s"},
      {500us, "1ms"},
      {1ms, "1ms"},
      {250ms, "250ms"},
      {999ms, "999ms"},
      {999600us, "1s"},
      {1s, "1s"},
      {1000400us, "1s"},
      {2500ms, "2.5s"},
      {62004ms, "1m2.004s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {3h + 5s + 10ms, "3h0m5.01s"},
      {100h + 59min + 59s + 999ms, "100h59m59.999s"},
      {-1500ms, "-1.5s"},
      {-250ms, "-250ms"},
      {-400us, "0s"},
      {nanoseconds::min(), "-2562047h47m16.855s"},
  };
  // 500us becomes 1ms and 999600us becomes 1s, while 400us and -400us both become 0s with no sign.
  // Trailing zero decimals are dropped, so 2500ms prints as 2.5s. nanoseconds::min() is
  // -9223372036854775808 ns, which is 2562047 h 47 min 16.854775808 s and rounds to 16.855 s.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.d), c.want) << c.d.count() << "ns";
  }
}

TEST(RFC3339, FormatsInTheZoneOfTheTime) {
  const struct {
    int64_t ns;
    int32_t offset;
    const char* want;
  } cases[] = {
      {0, 0, "2026-12-15T05:09:27Z"},
      {123400000, 0, "2026-12-15T05:09:27.1234Z"},
      {123456789, 0, "2026-12-15T05:09:27.123456789Z"},
      {1, 0, "2026-12-15T05:09:27.000000001Z"},
      {500000000, 8 * 3600, "2026-12-15T13:09:27.5+08:00"},
      {0, -(3 * 3600 + 30 * 60), "2026-12-15T01:39:27-03:30"},
      // The local date differs from the UTC date on either side.
      {0, 19 * 3600, "2026-12-16T00:09:27+19:00"},
      {0, -(6 * 3600), "2026-12-14T23:09:27-06:00"},
  };
  // Trailing zeros of the fraction are trimmed (123400000 ns prints as .1234). An offset of +19:00
  // moves 05:09 past midnight to 00:09 on the next day, and -06:00 moves it back to 23:09 on the
  // day before.
  for (const auto& c : cases) {
    const Time t{At(c.ns), c.offset};
    EXPECT_EQ(FormatRFC3339(t), c.want);
    auto back = ParseRFC3339(c.want);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, t) << c.want;
  }
}

TEST(RFC3339, ParsesOtherFractionLengthsAndLowerCase) {
  const struct {
    const char* text;
    int64_t ns;
    int32_t offset;
  } cases[] = {
      {"2026-12-15T05:09:27.100Z", 100000000, 0},
      {"2026-12-15t05:09:27.5z", 500000000, 0},
      {"2026-12-15T13:09:27.1234567891+08:00", 123456789, 8 * 3600},
      {"2026-12-15T05:09:27+00:00", 0, 0},
  };
  // Digits beyond nanoseconds are dropped rather than rounded: .1234567891 gives 123456789 ns.
  // Lowercase t and z are accepted too.
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().message();
    EXPECT_EQ(t->at, At(c.ns)) << c.text;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.text;
  }
  // Times before 1970 count backwards from the epoch.
  auto old = ParseRFC3339("1969-12-31T23:59:59.75Z");
  ASSERT_TRUE(old.ok());
  // The instant is a quarter second before the epoch, and formatting a negative time_since_epoch
  // must give back the same text.
  EXPECT_EQ(old->at.time_since_epoch(), -250ms);
  EXPECT_EQ(FormatRFC3339(*old), "1969-12-31T23:59:59.75Z");
}

TEST(RFC3339, RejectsMalformedText) {
  const char* bad[] = {
      "",
      "2026-12-15",
      "2026-12-15 05:09:27Z",
      "2026-12-15T05:09:27",
      "2026-12-15T05:09Z",
      "2026-13-15T05:09:27Z",
      "2026-02-29T05:09:27Z",
      "2026-12-15T24:00:00Z",
      "2026-12-15T05:60:27Z",
      "2026-12-15T05:09:60Z",
      "2026-12-15T05:09:27.Z",
      "2026-12-15T05:09:27+0800",
      "2026-12-15T05:09:27+08",
      "2026-12-15T05:09:27+24:00",
      "2026-12-15T05:09:27Z ",
      "2026-12-15T05:09:27ZZ",
      "+2026-12-15T05:09:27Z",
      "2026-1-15T05:09:27Z",
      "0001-01-01T00:00:00Z",
      "9999-12-31T23:59:59Z",
  };
  // Each rejection's message must quote the input text. The list covers missing parts, a space
  // separator, out-of-range fields, 29 February in a non-leap year, offsets without a colon or of
  // 24 hours, trailing characters, a leading sign, a one-digit month, and the first and last
  // four-digit years.
  for (const char* text : bad) {
    auto t = ParseRFC3339(text);
    ASSERT_FALSE(t.ok()) << text;
    EXPECT_NE(t.error().message().find(text), std::string::npos) << t.error().message();
  }
}

TEST(LocalText, ClockAndStampUseTheTimesOwnZone) {
  const Time t{At(999999999), 8 * 3600};
  // The 999999999 ns are cut off rather than rounded, so the clock still shows :27; 05:09 UTC plus
  // 8 h gives 13:09.
  EXPECT_EQ(LogClock(t), "13:09:27");
  EXPECT_EQ(LocalStamp(t), "20261215-130927");
  const Time west{At(), -(6 * 3600)};
  EXPECT_EQ(LogClock(west), "23:09:27");
  // At -06:00 the date in the stamp moves back a day together with the clock.
  EXPECT_EQ(LocalStamp(west), "20261214-230927");
}

TEST(Now, TakesTheLocalZonesOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // A zone without daylight saving, so the offset does not depend on the date.
  setenv("TZ", "<+0530>-05:30", 1);
  // tzset makes the C library reread TZ. In this POSIX form the sign is inverted, so -05:30 means
  // 5 h 30 min east of UTC.
  tzset();
  const Time t = Now();
  EXPECT_EQ(t.offset_seconds, 5 * 3600 + 30 * 60);
  EXPECT_NE(FormatRFC3339(t).find("+05:30"), std::string::npos);
  // Restore TZ, or unset it if it was absent, then call tzset again so later tests see the
  // original zone.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vesper::base
