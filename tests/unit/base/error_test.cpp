/*
 * Checks error identity and message building. Sentinel creates an identity that Is follows through
 * any depth of Wrapf wrapping, while New with equal text is a different identity. Wrapf puts the
 * cause's message at %w, or appends ": cause" when there is no placeholder. SysError adds the
 * errno text, and Result holds either a value or an Error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace vesper::base {
namespace {

TEST(Error, WrappingKeepsIdentityAndBuildsMessage) {
  const Error missing = Error::Sentinel("凭据缺失");
  Error wrapped = Wrapf("打开连接: %w", missing);
  Error twice = Wrapf("外层 %w 结束", wrapped);
  EXPECT_EQ(wrapped.message(), "打开连接: 凭据缺失");
  EXPECT_EQ(twice.message(), "外层 打开连接: 凭据缺失 结束");
  EXPECT_TRUE(Is(twice, missing));
  EXPECT_FALSE(Is(twice, ErrCanceled));
  EXPECT_FALSE(Is(Error::New("凭据缺失"), missing)) << "same text is not the same identity";
  // A default Error is the empty no-error value and matches no sentinel.
  EXPECT_FALSE(Is(Error(), missing));
  // WithMessage replaces the text but keeps the identity.
  EXPECT_TRUE(Is(missing.WithMessage("换个说法"), missing));
}

TEST(Error, WrapfWithoutPlaceholderAppendsCause) {
  EXPECT_EQ(Wrapf("read x", Error::New("boom")).message(), "read x: boom");
}

TEST(Error, SysErrorNamesWhatAndReason) {
  EXPECT_EQ(SysError("open /nope", ENOENT).message(), "open /nope: No such file or directory");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 5;
  Result<int> bad = Error::New("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5);
  EXPECT_FALSE(good.error());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "no");
}

}  // namespace
}  // namespace vesper::base
