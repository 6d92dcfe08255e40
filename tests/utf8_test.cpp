// Text as messages show it: control characters escaped, bytes that are not
// UTF-8 shown as U+FFFD, everything else unchanged.
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(Printable, EscapesEveryControlCharacterAndNothingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain/Note (1).md", "plain/Note (1).md"},
      {"a\\b 'c' \"d\"", "a\\b 'c' \"d\""},  // backslashes and quotes stay
      {"Caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
      {"\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
      {"\xC2\x80\xC2\x9B"
       "31m\xC2\x9F",
       "\\u{80}\\u{9b}31m\\u{9f}"},  // C1 controls
      {"\xC2\xA0", "\xC2\xA0"},      // U+00A0 is no control
      {"v/\xFF.md", "v/\xEF\xBF\xBD.md"},
      {"\xE2\x86", "\xEF\xBF\xBD"},  // a cut sequence is one U+FFFD
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8::printable(c.text), c.shown);
  }
}

}  // namespace
}  // namespace tarnwick
