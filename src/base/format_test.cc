#include "base/format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace base {
namespace {

TEST(Format, Verbs) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {Format("Copying cv.exe into %s...\n", "C:\\P F\\cv.exe"), "Copying cv.exe into C:\\P F\\cv.exe...\n"},
      {Format("%d", -42), "-42"},
      {Format("%d", std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Format("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {Format("%q", std::string("\xff")), "\"\\xff\""},
      {Format("%q", "é中"), "\"é中\""},
      {Format("%v version %v\n", "installer", "v1 (abc)"), "installer version v1 (abc)\n"},
      {Format("%t %t", true, false), "true false"},
      {Format("%T %T %T", "s", 1, true), "string int bool"},
      {Format("%v", NewError("boom")), "boom"},
      {Format("%+v", NewError("boom")), "boom"},
      {Format("%v", Error()), "<nil>"},
      {Format("0x%16X", std::uintptr_t{31}), "0x              1F"},
      {Format("  %2d: x", 3), "   3: x"},
      {Format("%05d|%-4d|", -7, 5), "-0007|5   |"},
      {Format("100%%"), "100%"},
      {Format("%d", "text"), "%!d(string=text)"},
      {Format("%s %s", "one"), "one %!s(MISSING)"},
      {Format("%s", "a", 2), "a%!(EXTRA int=2)"},
      {Format("50%"), "50%!(NOVERB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

class Detailed final : public ErrorImpl, public ErrorFormatter {
 public:
  std::string Message() const override { return "short"; }
  std::string DetailedMessage() const override { return "short\nwith detail"; }
};

TEST(Format, PlusVUsesTheDetailedFormWhenOffered) {
  Error err(std::make_shared<Detailed>());
  EXPECT_EQ(Format("%v", err), "short");
  EXPECT_EQ(Format("%+v", err), "short\nwith detail");
}

}  // namespace
}  // namespace base
