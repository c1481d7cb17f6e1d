/*
 * Checks that Hex writes two lowercase digits per byte, and checks Sha256 against known digests.
 * Each input is fed in pieces of 1, 3, 64 and 1 MiB bytes, so block boundaries fall at different
 * places in the stream. Digest and HexDigest can be read mid-stream without closing the hash.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.h"

namespace vesper::base {
namespace {

TEST(Hex, LowercaseTwoDigitsPerByte) {
  EXPECT_EQ(Hex(""), "");
  // The explicit length 6 keeps the leading zero byte, which would otherwise end the literal.
  EXPECT_EQ(Hex(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}

TEST(Sha256, KnownVectorsFedInPieces) {
  const struct {
    std::string input;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // 64 bytes is exactly one block, and 1 MiB covers even the longest input in a single Update.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{64}, size_t{1} << 20}) {
      Sha256 h;
      std::string_view rest = c.input;
      while (!rest.empty()) {
        const size_t n = std::min(piece, rest.size());
        h.Update(rest.substr(0, n));
        rest.remove_prefix(n);
      }
      EXPECT_EQ(h.HexDigest(), c.want) << "pieces of " << piece;
      // Digest returns the 32 raw bytes, whose hex must match HexDigest.
      EXPECT_EQ(Hex(h.Digest()), c.want);
      EXPECT_EQ(h.Digest().size(), 32u);
    }
  }
}

TEST(Sha256, DigestLeavesTheHashOpen) {
  Sha256 h;
  h.Update("a");
  EXPECT_EQ(h.HexDigest(), "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb");
  // Update after HexDigest continues from the same state: "a" then "bc" gives the digest of "abc".
  h.Update("bc");
  EXPECT_EQ(h.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vesper::base
