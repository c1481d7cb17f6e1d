/*
 * Checks that Address joins host and port with a colon, and brackets only IPv6 literals, including
 * ones with a zone suffix.
 */
#include "connection/address.h"

#include <gtest/gtest.h>

namespace vesper::connection {
namespace {

TEST(Address, BracketsOnlyIPv6Literals) {
  EXPECT_EQ(Address("::1", 3306), "[::1]:3306");
  EXPECT_EQ(Address("fe80::1%eth0", 3307), "[fe80::1%eth0]:3307");
  EXPECT_EQ(Address("127.0.0.1", 3306), "127.0.0.1:3306");
  EXPECT_EQ(Address("db.example.org", 33061), "db.example.org:33061");
}

}  // namespace
}  // namespace vesper::connection
