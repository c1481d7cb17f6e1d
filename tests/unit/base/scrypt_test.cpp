/*
 * Checks Scrypt against known vectors by comparing the hex of each derived key. It also checks
 * that invalid parameters produce an error whose message starts with "scrypt: ".
 */
#include "base/scrypt.h"

#include <gtest/gtest.h>

#include "base/hex.h"

namespace vesper::base {
namespace {

TEST(Scrypt, DerivesKnownKeys) {
  const struct {
    const char* password;
    const char* salt;
    uint64_t n, r, p;
    size_t len;
    const char* want;
  } cases[] = {
      // RFC 7914, section 12, first vector.
      {"", "", 16, 1, 1, 64,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
       "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
      // RFC 7914, section 12, second vector: p > 1.
      {"password", "NaCl", 1024, 8, 16, 64,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
       "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
      // Needs a little more than OpenSSL's default 32 MiB memory limit.
      {"pleaseletmein", "SodiumChloride", 1 << 15, 8, 1, 32,
       "f72cbc204bdcfc3ff5b115d8508aec1566ff0ef3f658388601a3933078ef7ac8"},
  };
  for (const auto& c : cases) {
    // For the third case 128 · r · N is 128 · 8 · 32768 = 32 MiB exactly, so any working memory
    // beyond that goes over the limit named above.
    auto key = Scrypt(c.password, c.salt, c.n, c.r, c.p, c.len);
    // The n value in the failure output tells which case failed.
    ASSERT_TRUE(key.ok()) << c.n << ": " << key.error().message();
    EXPECT_EQ(Hex(*key), c.want) << c.n;
  }
}

TEST(Scrypt, RejectsInvalidParameters) {
  const struct {
    uint64_t n, r, p;
    size_t len;
  } cases[] = {
      {0, 8, 1, 32},
      {1, 8, 1, 32},
      {1000, 8, 1, 32},
      {16, 0, 1, 32},
      {16, 1, 0, 32},
      {16, 1, 1, 0},
      {1 << 16, 1, 1, 32},                     // N must stay below 2^(16r)
      {uint64_t{1} << 62, 1ull << 40, 1, 32},  // memory beyond any address space
  };
  // Rejected cases are: N of 0 or 1; N of 1000, which is not a power of two; zero r, p or length;
  // N too large for r = 1; and 128 · 2^40 · 2^62 = 2^109 bytes of memory.
  for (const auto& c : cases) {
    auto key = Scrypt("pw", "salt", c.n, c.r, c.p, c.len);
    EXPECT_FALSE(key.ok()) << "N=" << c.n << " r=" << c.r << " p=" << c.p;
    if (!key.ok()) {
      // rfind starting at position 0 tests only for the prefix.
      EXPECT_EQ(key.error().message().rfind("scrypt: ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace vesper::base
