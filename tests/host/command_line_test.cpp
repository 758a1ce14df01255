// Arguments reach the app as UTF-8; what is not valid text arrives as an empty
// string in its place.
#include "command_line.h"

#include <gtest/gtest.h>

// The count of 4 includes the program name, so three arguments come back. An argument that is
// empty to begin with keeps its place.
TEST(CommandLine, SkipsProgramNameAndKeepsOrder) {
  char prog[] = "orvanta", a[] = "--flag", b[] = "two words", c[] = "";
  char* argv[] = {prog, a, b, c, nullptr};
  EXPECT_EQ(commandLineArguments(4, argv), (std::vector<std::string>{"--flag", "two words", ""}));
}

TEST(CommandLine, ArgumentBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // One bad byte empties the whole argument, not just the part after it. The literal with \x80 is
  // split because a hex escape would otherwise take in the following c and d.
  const std::vector<Case> cases = {
      {"ascii", "--flag", "--flag"},
      {"non-ascii letters", "Zürich Ångström ñ 東京", "Zürich Ångström ñ 東京"},
      {"four-byte letter", "\xF0\x9F\x8C\xAA", "\xF0\x9F\x8C\xAA"},
      {"stray continuation byte",
       "ab\x80"
       "cd",
       ""},
      {"truncated sequence", "ab\xC3", ""},
      {"encoded surrogate", "\xED\xA0\x80", ""},
      {"overlong slash", "\xC0\xAF", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8FromArgument(c.bytes.c_str()), c.expected) << c.name;
}

TEST(CommandLine, WideText) {
  EXPECT_EQ(utf8FromWide(nullptr), "");
  EXPECT_EQ(utf8FromWide(u"caf\u00e9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8FromWide(u"\U0001F32A"), "\xF0\x9F\x8C\xAA");
  // A high surrogate must be followed by a low one; here b follows, so the whole text is dropped.
  const char16_t loneHigh[] = {u'a', 0xD83C, u'b', 0};
  EXPECT_EQ(utf8FromWide(loneHigh), "");
  const char16_t loneLow[] = {0xDF2A, 0};
  EXPECT_EQ(utf8FromWide(loneLow), "");
}

// ASCII takes one unit and one byte per character, so both forms are cut to the same size.
TEST(CommandLine, CutsAtTheLongestArgument) {
  const std::u16string longText(kMaxArgumentUnits + 10, u'x');
  EXPECT_EQ(utf8FromWide(longText.c_str()).size(), kMaxArgumentUnits);
  const std::string longBytes(kMaxArgumentUnits + 10, 'y');
  EXPECT_EQ(utf8FromArgument(longBytes.c_str()).size(), kMaxArgumentUnits);
}
