/*
 * Checks that CheckVersion accepts versions whose leading number is at least 8. It rejects MariaDB
 * builds written in either case, empty or non-numeric text, and numbers too large to parse, always
 * with the same message naming the version. MajorVersion returns the first dot-separated number.
 */
#include "connection/check_version.h"

#include <gtest/gtest.h>

#include <string>

namespace vesper::connection {
namespace {

TEST(CheckVersion, Gate) {
  struct Case {
    std::string version;
    bool accepted;
  } cases[] = {
      {"8.0.36", true},
      {"9.1.0", true},
      {"9.7.4-2", true},
      {"8", true},
      {"5.7.44-log", false},
      {"10.11.6-MariaDB", false},
      {"11.4.2-MariaDB-ubu2404", false},
      {"8.0.0-mariadb", false},
      {"", false},
      {"v8.0.36", false},
      {"8a.0", false},
      {"99999999999999999999.1", false},  // out of range counts as not a number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    base::Error err = CheckVersion(c.version);
    if (c.accepted) {
      EXPECT_TRUE(err.ok()) << err.message();
    } else {
      ASSERT_TRUE(err.failed());
      EXPECT_EQ(err.message(), "需要 MySQL 8+，当前版本 " + c.version);
    }
  }
}

TEST(MajorVersion, FirstPieceOrZero) {
  EXPECT_EQ(MajorVersion("8.0.36"), 8);
  EXPECT_EQ(MajorVersion("10.11.6-MariaDB"), 10);
  // A non-numeric or empty first piece gives 0 rather than an error.
  EXPECT_EQ(MajorVersion("x.1"), 0);
  EXPECT_EQ(MajorVersion(""), 0);
}

}  // namespace
}  // namespace vesper::connection
