#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Text, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(TrimSpace(" \t\n word \xC2\xA0\xE3\x80\x80"), "word");  // NBSP, ideographic space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(TrimSpace("\xff "), "\xff");  // invalid bytes are not space
  EXPECT_FALSE(HasNonSpace(" \t\r\n"));
  EXPECT_TRUE(HasNonSpace(" x "));
}

TEST(Text, Utf16RoundTrip) {
  const std::string s = "Zoë 中文 \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // surrogate pair
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("a\xff").size(), 2u);  // invalid byte becomes U+FFFD
}

TEST(Text, ValidUtf8) {
  EXPECT_TRUE(ValidUtf8("héllo"));
  EXPECT_FALSE(ValidUtf8("\xff\xfe"));
  EXPECT_FALSE(ValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(ValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(ValidUtf8("\xE4\xB8"));      // truncated
}

TEST(Text, QuoteEscapes) {
  EXPECT_EQ(Quote("maybe"), "\"maybe\"");
  EXPECT_EQ(Quote("\x01\x7f"), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("\xE2\x80\xA8"), "\"\\u2028\"");
}

TEST(Text, SplitKeepsEmptyPieces) {
  EXPECT_EQ(Split("", ','), std::vector<std::string>{""});
  EXPECT_EQ(Split("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(Text, CaseMapping) {
  EXPECT_EQ(ToUpper("jvm"), "JVM");
  EXPECT_EQ(SimpleToLower(U'B'), U'b');
  EXPECT_EQ(SimpleToLower(U'É'), U'é');
}

}  // namespace
}  // namespace base
