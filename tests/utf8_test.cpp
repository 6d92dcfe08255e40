// The UTF-8 helpers on their own: every invalid sequence reads as one U+FFFD
// per maximal invalid subpart (the longest start of a valid sequence, or
// one byte); and text as messages show it: control characters escaped,
// bytes that are not UTF-8 shown as U+FFFD, everything else unchanged.
#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string input;
    std::string lossy;
    std::size_t first_length;  // what decode reports for the first sequence
  };
  const Case cases[] = {
      {"a", "a", 1},
      {"\xC3\xA9", "\xC3\xA9", 2},                  // U+00E9
      {"\xE0\xA0\x80", "\xE0\xA0\x80", 3},          // U+0800, the first three-byte one
      {"\xEF\xBF\xBD", R, 3},                       // U+FFFD itself is valid
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last
      {"\x80", R, 1},                               // a lone continuation byte
      {"\x80\xBF", R + R, 1},                       // two of them: two subparts
      {"\xFF", R, 1},                               // never in UTF-8
      {"\xC0\xAF", R + R, 1},                       // overlong '/': C0 never starts one
      {"\xE0\x80\xAF", R + R + R, 1},               // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R, 1},               // a surrogate, U+D800
      {"\xF4\x90\x80\x80", R + R + R + R, 1},       // above U+10FFFF
      {"\xF5\x80", R + R, 1},                       // F5 never starts one
      {"\xC2", R, 1},                               // cut short at the end
      {"\xE1\x80", R, 2},                           // cut short: one subpart
      {"\xF0\x9F\x98", R, 3},                       // cut short: one subpart
      {"\xE1\x80"
       "A",
       R + "A", 2},  // cut short before ASCII
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80", 3},
      // The example of the Unicode Standard's chapter 3 (U+FFFD substitution).
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + R + R + R + "b" + R + "c" + R + R + "d", 1},
  };
  for (const Case& c : cases) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char b : c.input) {
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
      hex += ' ';
    }
    SCOPED_TRACE(hex);
    EXPECT_EQ(utf8::lossy(c.input), c.lossy);
    EXPECT_EQ(utf8::is_valid(c.input), c.lossy == c.input);
    std::size_t length = 0;
    const char32_t cp = utf8::decode(c.input, 0, length);
    EXPECT_EQ(length, c.first_length);
    if (!utf8::is_valid(c.input.substr(0, c.first_length))) {
      EXPECT_EQ(cp, utf8::REPLACEMENT_CHARACTER);
    }
  }
}

TEST(Utf8, AppendEncodesAndReplacesWhatIsNoCodePoint) {
  struct Case {
    char32_t cp;
    std::string encoded;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, R},
      {0xDFFF, R},
      {0x110000, R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    std::string out;
    utf8::append(out, c.cp);
    EXPECT_EQ(out, c.encoded);
  }
}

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
