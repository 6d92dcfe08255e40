// Frontmatter decoding and encoding: the YAML a note's block turns into on
// output, the exact failure texts, the limits against hostile input, and the
// strategy rule.
#include "frontmatter/frontmatter.hpp"
#include "frontmatter/scalars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// The YAML between the delimiter lines of an encoded block, as the note
// conversion would collect it for decoding again.
std::string body_of(const std::string& block) {
  EXPECT_EQ(block.substr(0, 4), "---\n");
  EXPECT_GE(block.size(), 8u);
  EXPECT_EQ(block.substr(block.size() - 4), "---\n");
  return block.substr(4, block.size() - 8);
}

// Decodes `yaml` and encodes the result; the body of the block, or the
// failure text prefixed with "error: ".
std::string reencode(const std::string& yaml) {
  auto decoded = decode_frontmatter(yaml);
  if (!decoded) return "error: " + decoded.error().message;
  auto encoded = frontmatter_to_str(*decoded);
  if (!encoded) return "encode error: " + encoded.error().message;
  return body_of(*encoded);
}

// Source YAML to the exact YAML written between the delimiters: the style
// table, the quoting rule and the number forms.
TEST(FrontmatterEncode, WritesSourceYamlInTheProgramsStyle) {
  struct Case {
    std::string source;
    std::string emitted;
  };
  const std::vector<Case> cases = {
      // The style table.
      {"title: 'My Note'", "title: My Note\n"},
      {"id: 007", "id: 007\n"},  // octal 7 to a YAML 1.1 loader: kept as written
      {"zip: '12345'", "zip: '12345'\n"},
      {"flag: 'yes'", "flag: 'yes'\n"},  // plain, a YAML 1.1 loader reads a boolean
      {"empty: ''", "empty: ''\n"},
      {"version: 1.10", "version: 1.1\n"},
      {"n: 1e3", "n: 1e3\n"},  // a string to a YAML 1.1 loader: kept as written
      {"h: 0x1F", "h: 31\n"},
      {"x: ~", "x: null\n"},
      {"tags: [a, b]", "tags:\n- a\n- b\n"},
      {"author: {name: X}", "author:\n  name: X\n"},
      {"list: []", "list: []\n"},
      {"map: {}", "map: {}\n"},
      {"note: 'a: b'", "note: 'a: b'\n"},
      {"text: |-\n  line1\n  line2", "text: |-\n  line1\n  line2\n"},
      {"text: |\n  line1\n  line2\n", "text: |\n  line1\n  line2\n"},
      {"text: \"line1\\nline2\"", "text: |-\n  line1\n  line2\n"},
      {"b: 1\na: 2\nc: 3", "b: 1\na: 2\nc: 3\n"},
      // Strings that would read back as something else are single-quoted.
      {"s: 'true'", "s: 'true'\n"},
      {"s: 'False'", "s: 'False'\n"},
      {"s: 'null'", "s: 'null'\n"},
      {"s: '~'", "s: '~'\n"},
      {"s: '12'", "s: '12'\n"},
      {"s: '1.5'", "s: '1.5'\n"},
      {"s: '.inf'", "s: '.inf'\n"},
      {"s: '0x1F'", "s: '0x1F'\n"},
      {"s: '-012'", "s: '-012'\n"},
      {"s: '18446744073709551616'", "s: '18446744073709551616'\n"},
      {"s: \"plain\"", "s: plain\n"},
      {"s: 'two words'", "s: two words\n"},
      {"s: '#hash'", "s: '#hash'\n"},
      {"s: ' padded '", "s: ' padded '\n"},
      {"s: \"tab\\there\"", "s: \"tab\\there\"\n"},
      {"s: \"bell\\a\"", "s: \"bell\\a\"\n"},
      // Texts that look numeric but are no numbers in this dialect stay plain.
      {"s: inf", "s: inf\n"},
      {"s: nan", "s: nan\n"},
      {"s: -.nan", "s: -.nan\n"},
      {"s: 1_000", "s: 1_000\n"},
      {"s: 0x", "s: 0x\n"},
      {"s: 0X1F", "s: 0X1F\n"},
      {"s: 1e400", "s: 1e400\n"},
      {"s: ++5", "s: ++5\n"},
      {"s: yes", "s: yes\n"},
      // Integers in their canonical form.
      {"v: +5", "v: 5\n"},
      {"v: 0o17", "v: 0o17\n"},  // a string to a YAML 1.1 loader
      {"v: 0b101", "v: 5\n"},
      {"v: -0x1F", "v: -31\n"},
      {"v: +0x1f", "v: 31\n"},
      {"v: -0", "v: 0\n"},
      {"v: 18446744073709551615", "v: 18446744073709551615\n"},
      {"v: -9223372036854775808", "v: -9223372036854775808\n"},
      {"v: +0", "v: 0\n"},
      // Floats: shortest digits, positional from 1e-5 to below 1e16.
      {"v: 1.0E+3", "v: 1000.0\n"},
      {"v: 1E3", "v: 1E3\n"},  // no point: a string to a YAML 1.1 loader
      {"v: 5.", "v: 5.0\n"},
      {"v: .5", "v: 0.5\n"},
      {"v: 12.50", "v: 12.5\n"},
      {"v: 0.00125", "v: 0.00125\n"},
      {"v: 0.00001", "v: 0.00001\n"},
      {"v: 1e-6", "v: 1e-6\n"},
      {"v: 1.5e-7", "v: 1.5e-7\n"},
      {"v: 1.0e+15", "v: 1000000000000000.0\n"},
      {"v: 1e15", "v: 1e15\n"},
      {"v: 1e16", "v: 1e16\n"},
      {"v: -2.5e20", "v: -2.5e20\n"},
      {"v: 0.1", "v: 0.1\n"},
      {"v: 0.0", "v: 0.0\n"},
      {"v: -0.0", "v: -0.0\n"},
      {"v: 1.0e-400", "v: 0.0\n"},
      {"v: 1e-400", "v: 1e-400\n"},
      {"v: 5e-324", "v: 5e-324\n"},
      {"v: 00.5", "v: 0.5\n"},
      // Its canonical form 1.2345678901234568e41 has no point and no signed
      // exponent: a string to a YAML 1.1 loader, so the float is kept as written.
      {"v: 123456789012345678901234567890123456789012.0",
       "v: 123456789012345678901234567890123456789012.0\n"},
      // An integer to a YAML 1.1 loader, a float here: kept as written.
      {"v: 123456789012345678901234567890123456789012",
       "v: 123456789012345678901234567890123456789012\n"},
      {"v: .inf", "v: .inf\n"},
      {"v: +.INF", "v: .inf\n"},
      {"v: -.Inf", "v: -.inf\n"},
      {"v: .NaN", "v: .nan\n"},
      // Booleans and nulls.
      {"v: TRUE", "v: true\n"},
      {"v: False", "v: false\n"},
      {"v: NULL", "v: null\n"},
      {"v:", "v: null\n"},
      // Keys of every kind.
      {"~: 1", "null: 1\n"},
      {"true: 1", "true: 1\n"},
      {"1.5: x", "1.5: x\n"},
      {"'1': a\n1: b", "'1': a\n1: b\n"},
      {"? [a, b]\n: 1", "? - a\n  - b\n: 1\n"},
      // Tags: local tags are kept, the standard ones force their type.
      {"t: !thing 12", "t: !thing 12\n"},
      {"t: !thing '12'", "t: !thing '12'\n"},
      {"t: !thing [a]", "t: !thing\n- a\n"},
      {"t: !thing {a: 1}", "t: !thing\n  a: 1\n"},
      {"t: !!str 12", "t: '12'\n"},
      {"t: !!int '12'", "t: 12\n"},
      {"t: !!float 12", "t: 12.0\n"},
      {"t: !!float '.inf'", "t: .inf\n"},
      {"t: !!bool 'true'", "t: true\n"},
      {"t: !!null ''", "t: null\n"},
      {"t: ! 12", "t: '12'\n"},
      {"t: !<tag:example.com,2024:x> 12", "t: '12'\n"},
      // Anchors and aliases are expanded.
      {"a: &x [1, 2]\nb: *x", "a:\n- 1\n- 2\nb:\n- 1\n- 2\n"},
      {"a: &x 1\nb: *x\nc: &x 2\nd: *x", "a: 1\nb: 1\nc: 2\nd: 2\n"},
      {"a: &x [&x 1, *x]\nb: *x", "a:\n- 1\n- 1\nb: 1\n"},
      {"? &k key\n: 1\nv: *k", "key: 1\nv: key\n"},
      // Non-ASCII text is written as it is, emoji included, in the style it
      // would have without them.
      {"e: café 日本", "e: café 日本\n"},
      {"e: 🎉 party", "e: 🎉 party\n"},
      {"🎉: 1", "🎉: 1\n"},
      {"e: '🎉: x'", "e: '🎉: x'\n"},
      {"e: \"🎉\\x01\"", "e: \"🎉\\x01\"\n"},
      {"e: \"🎉\\n😀\"", "e: |-\n  🎉\n  😀\n"},
      {"e: [🎉, 👍🏽]", "e:\n- 🎉\n- 👍🏽\n"},
      // A character of the private use area next to an emoji keeps its own
      // identity.
      {"e: \"\\uE000🎉\\uE001\"", "e: \U0000E000🎉\U0000E001\n"},
      // A block scalar keeping its trailing empty lines runs up to the
      // closing delimiter; no "..." line that a note reader would take for
      // the end of the block.
      {"a: |+\n  x\n\n", "a: |+\n  x\n\n"},
      {"a: |+\n  x\n\n\nb: y", "a: |+\n  x\n\n\nb: y\n"},
      {"a: [\"x\\n\\n\"]", "a:\n- |+\n  x\n\n"},
      // Trailing spaces before a line break rule out the literal style.
      {"a: \"x \\ny\"", "a: \"x \\ny\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(reencode(c.source), c.emitted);
  }
}

// A YAML 1.1 loader, as site generators use, reads plain scalars otherwise
// than this program. The output must load there as the source did: a scalar
// whose canonical form it would read otherwise keeps its source text, and a
// string it would read plain as something else is quoted. Everywhere a
// scalar can stand: values, keys, block and flow collections.
TEST(FrontmatterEncode, KeepsWhatAYaml11LoaderReads) {
  struct Case {
    std::string source;
    std::string emitted;
  };
  const std::vector<Case> cases = {
      // Plain texts that the two read differently keep their text.
      {"a: 012", "a: 012\n"},            // octal 10 there, the string "012" here
      {"a: -0_7", "a: -0_7\n"},          // octal, underscores
      {"a: 0o12", "a: 0o12\n"},          // the integer 10 here, a string there
      {"a: 1e3", "a: 1e3\n"},            // a float here, a string there (no point)
      {"a: 1.0e3", "a: 1.0e3\n"},        // the exponent has no sign
      {"a: -.5", "a: -.5\n"},            // a sign before the point
      {"a: 1e16", "a: 1e16\n"},
      {"a: 1:20", "a: 1:20\n"},          // base 60: 80 there
      {"a: 1_000", "a: 1_000\n"},
      {"a: yes", "a: yes\n"},
      {"a: Off", "a: Off\n"},
      {"a: y", "a: y\n"},
      {"a: 2001-12-14", "a: 2001-12-14\n"},
      {"a: 2001-12-14 21:59:43.10 -5", "a: 2001-12-14 21:59:43.10 -5\n"},
      {"a: =", "a: =\n"},
      // Canonical forms that read alike stay canonical.
      {"a: 0x1F", "a: 31\n"},
      {"a: 0b101", "a: 5\n"},
      {"a: 1.0e+3", "a: 1000.0\n"},
      {"a: .5", "a: 0.5\n"},
      {"a: +.INF", "a: .inf\n"},
      {"a: ~", "a: null\n"},
      {"a: 09", "a: '09'\n"},  // a string to both
      // A float whose canonical form has no point keeps its text.
      {"a: 10000000000000000.0", "a: 10000000000000000.0\n"},
      {"a: 0.000001", "a: 0.000001\n"},
      {"a: 0.0000015", "a: 1.5e-6\n"},  // a point and a signed exponent
      // Strings that a 1.1 loader reads plain as something else are quoted.
      {"a: 'yes'", "a: 'yes'\n"},
      {"a: \"on\"", "a: 'on'\n"},
      {"a: 'n'", "a: 'n'\n"},
      {"a: '012'", "a: '012'\n"},
      {"a: '1:20'", "a: '1:20'\n"},
      {"a: '1_000'", "a: '1_000'\n"},
      {"a: '0b101'", "a: '0b101'\n"},
      {"a: '1.5e+3'", "a: '1.5e+3'\n"},
      {"a: \"2019-01-01\"", "a: '2019-01-01'\n"},
      {"a: '<<'", "a: '<<'\n"},
      {"a: '='", "a: '='\n"},
      // Strings that both read as strings stay plain.
      {"a: '1e3'", "a: '1e3'\n"},  // a float here
      {"a: '0o12'", "a: '0o12'\n"},
      {"a: '1.2.3'", "a: 1.2.3\n"},
      {"a: 'yess'", "a: yess\n"},
      // Keys, sequences, nested and flow collections.
      {"012: a\n'yes': b\non: c", "012: a\n'yes': b\non: c\n"},
      {"<<: {x: 1}\ny: 2", "<<:\n  x: 1\ny: 2\n"},
      {"t: [012, '012', 1e3, yes, 'no', 0x10]", "t:\n- 012\n- '012'\n- 1e3\n- yes\n- 'no'\n- 16\n"},
      {"m: {a: {b: 1:20, c: '2001-12-14'}}", "m:\n  a:\n    b: 1:20\n    c: '2001-12-14'\n"},
      {"m: {1e3: x, on: y}", "m:\n  1e3: x\n  on: y\n"},
      {"t: !thing 012", "t: !thing 012\n"},
      // Standard tags are not written back, so their values take a form that
      // a 1.1 loader reads as the tag said.
      {"t: !!int 0o12", "t: 10\n"},
      {"t: !!float 1e16", "t: 1.0e+16\n"},
      {"t: !!float 1e-6", "t: 1.0e-6\n"},
      {"t: !!float 1.5e-7", "t: 1.5e-7\n"},
      {"t: !!float 1e3", "t: 1000.0\n"},
      // An alias copies the text along with the value.
      {"a: &x 012\nb: *x", "a: 012\nb: 012\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(reencode(c.source), c.emitted);
  }
}

// How a YAML 1.1 loader reads plain scalars, at the edges of each form (the
// end-to-end check against such a loader needs Python with PyYAML).
TEST(FrontmatterScalars, ReadsPlainScalarsAsAYaml11Loader) {
  using yaml_scalars::Yaml11Kind;
  struct Case {
    std::string text;
    Yaml11Kind kind;
  };
  const std::vector<Case> cases = {
      {"", Yaml11Kind::Null},         {"~", Yaml11Kind::Null},
      {"NULL", Yaml11Kind::Null},     {"nUll", Yaml11Kind::String},
      {"YES", Yaml11Kind::Bool},      {"yEs", Yaml11Kind::String},
      {"N", Yaml11Kind::Bool},        {"off", Yaml11Kind::Bool},
      {"012", Yaml11Kind::Int},       {"0_", Yaml11Kind::Int},
      {"08", Yaml11Kind::String},     {"0o12", Yaml11Kind::String},
      {"-0x1f_F", Yaml11Kind::Int},   {"0X1F", Yaml11Kind::String},
      {"0x", Yaml11Kind::String},     {"0x_", Yaml11Kind::Other},
      {"+0b1_0", Yaml11Kind::Int},    {"0b2", Yaml11Kind::String},
      {"1_000", Yaml11Kind::Int},     {"_1", Yaml11Kind::String},
      {"190:20:30", Yaml11Kind::Other}, {"1:60", Yaml11Kind::String},
      {"01:20", Yaml11Kind::String},  {"1:20.5", Yaml11Kind::Other},
      {"1e3", Yaml11Kind::String},    {"1.0e3", Yaml11Kind::String},
      {"1.0e+3", Yaml11Kind::Float},  {"1.e-3", Yaml11Kind::Float},
      {"1.", Yaml11Kind::Float},      {".5", Yaml11Kind::Float},
      {"-.5", Yaml11Kind::String},    {"._5", Yaml11Kind::String},
      {"-.Inf", Yaml11Kind::Float},   {"-.nan", Yaml11Kind::String},
      {"1.0e+400", Yaml11Kind::Float}, {"2001-12-14", Yaml11Kind::Other},
      {"2001-1-14", Yaml11Kind::String}, {"2001-1-14 1:02:03", Yaml11Kind::Other},
      {"2001-12-14t21:59:43.10-05:00", Yaml11Kind::Other},
      {"2001-12-14 21:59:43 +1:", Yaml11Kind::String},
      {"<<", Yaml11Kind::Other},      {"=", Yaml11Kind::Other},
      {"==", Yaml11Kind::String},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(yaml_scalars::read_yaml11(c.text).kind, c.kind);
  }
  EXPECT_EQ(yaml_scalars::read_yaml11("-012").integer.magnitude, 10u);
  EXPECT_TRUE(yaml_scalars::read_yaml11("-012").integer.negative);
  EXPECT_EQ(yaml_scalars::read_yaml11("0x1_f").integer.magnitude, 31u);
  EXPECT_EQ(yaml_scalars::read_yaml11("1_0.5").floating, 10.5);
  EXPECT_FALSE(yaml_scalars::read_yaml11("Off").boolean);
}

// Values no YAML text in the table above produces directly: every rule of
// the float format at its edges.
TEST(FrontmatterEncode, FloatsFollowTheFourRules) {
  struct Case {
    double value;
    std::string written;
  };
  const std::vector<Case> cases = {
      {1.0 / 3, "0.3333333333333333"},             // n = 0: "0." and the digits
      {2.0 / 3 * 1000, "666.6666666666666"},       // 1 <= n < k
      {9007199254740992.0, "9007199254740992.0"},  // k = n = 16
      {1e16, "1e16"},                              // n = 17: scientific
      {1.2345678901234567e16, "1.2345678901234568e16"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {4.9406564584124654e-324, "5e-324"},
      {0.0001, "0.0001"},      // n = -3
      {0.000012, "0.000012"},  // n = -4: still positional
      {0.0000012, "1.2e-6"},   // n = -5: scientific
      {-1e-7, "-1e-7"},
      {-1234.5, "-1234.5"},
      {100.0, "100.0"},
      {-0.0, "-0.0"},
      {NAN, ".nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Frontmatter fm;
    fm.insert(YamlValue::string("v"), YamlValue::floating(c.value));
    auto out = frontmatter_to_str(fm);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "---\nv: " + c.written + "\n---\n");
    // The text reads back as the same float.
    auto back = decode_frontmatter(body_of(*out));
    ASSERT_TRUE(back) << back.error().message;
    ASSERT_EQ(back->find("v")->type(), YamlValue::Type::Float);
    if (!std::isnan(c.value)) {
      EXPECT_EQ(back->find("v")->as_float(), c.value);
    }
  }
}

TEST(FrontmatterEncode, LongStringStaysOnOneLine) {
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "word ";
    s += "end";
    return s;
  }();
  EXPECT_EQ(reencode("long: " + words), "long: " + words + "\n");
}

TEST(FrontmatterEncode, EmptyMappingIsJustTheDelimiters) {
  auto out = frontmatter_to_str(Frontmatter());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "---\n---\n");
}

TEST(FrontmatterEncode, BuiltValuesAreWrittenAsDecodedOnes) {
  Frontmatter fm;
  fm.insert(YamlValue::string("n"), YamlValue::neg_int(-7));
  fm.insert(YamlValue::string("f"), YamlValue::floating(-0.5));
  fm.insert(YamlValue::string("inf"), YamlValue::floating(-INFINITY));
  fm.insert(YamlValue::string("t"), YamlValue::tagged("!x", YamlValue::null()));
  fm.insert(YamlValue::string("u"), YamlValue::tagged("bare", YamlValue::string("true")));
  auto out = frontmatter_to_str(fm);
  ASSERT_TRUE(out);
  // A built string has no source text to keep: "n" is quoted, since some
  // YAML 1.1 loaders read it plain as a boolean.
  EXPECT_EQ(*out, "---\n'n': -7\nf: -0.5\ninf: -.inf\nt: !x null\nu: !bare 'true'\n---\n");
}

TEST(FrontmatterEncode, FailsForUnencodableValues) {
  struct Case {
    const char* name;
    YamlValue value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nested tags", YamlValue::tagged("!a", YamlValue::tagged("!b", YamlValue::pos_int(1))),
       "serializing nested enums in YAML is not supported yet"},
      {"invalid UTF-8", YamlValue::string("bad \xff byte"),
       "invalid UTF-8 in a frontmatter string or tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frontmatter fm;
    fm.insert(YamlValue::string("k"), c.value);
    auto out = frontmatter_to_str(fm);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, c.message);
  }
}

// A supplementary character that occurs more often than one carrier holds
// stand-ins for, next to private-use characters that must not be taken for
// carriers.
TEST(FrontmatterEncode, ManyDistinctEmojiSurviveWithPrivateUseText) {
  std::string value;
  for (char32_t cp = 0x1F300; cp < 0x1F300 + 300; ++cp) {
    value += static_cast<char>(0xF0 | (cp >> 18));
    value += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    value += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    value += static_cast<char>(0x80 | (cp & 0x3F));
  }
  // U+E000 "A" U+E001 "B": private-use characters followed by letters, the
  // very shape of a stand-in.
  value += std::string("\xEE\x80\x80") + "A" + "\xEE\x80\x81" + "B";
  Frontmatter fm;
  fm.insert(YamlValue::string("e"), YamlValue::string(value));
  auto out = frontmatter_to_str(fm);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "---\ne: " + value + "\n---\n");
}

// Decoding failures with their exact texts.
TEST(FrontmatterDecode, FailsWithExactMessages) {
  struct Case {
    std::string source;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Not exactly one document.
      {"", "EOF while parsing a value"},
      {"# only a comment\n", "EOF while parsing a value"},
      {"\n\n", "EOF while parsing a value"},
      {"a: 1\n---\nb: 2",
       "deserializing from YAML containing more than one document is not supported at line 2 "
       "column 1"},
      {"---\n---\n",
       "deserializing from YAML containing more than one document is not supported at line 2 "
       "column 1"},
      // A root that is not a mapping.
      {"- a", "invalid type: sequence, expected a YAML mapping"},
      {"# c\n- a", "invalid type: sequence, expected a YAML mapping at line 2 column 1"},
      {"~", "invalid type: unit value, expected a YAML mapping"},
      {"hello", "invalid type: string \"hello\", expected a YAML mapping"},
      {"'a\"b\\'", "invalid type: string \"a\\\"b\\\\\", expected a YAML mapping"},
      {"''", "invalid type: string \"\", expected a YAML mapping"},
      {"12", "invalid type: integer `12`, expected a YAML mapping"},
      {"-3", "invalid type: integer `-3`, expected a YAML mapping"},
      {"true", "invalid type: boolean `true`, expected a YAML mapping"},
      {"1.5", "invalid type: floating point `1.5`, expected a YAML mapping"},
      {"!t 5", "invalid type: integer `5`, expected a YAML mapping"},
      {"18446744073709551616",
       "invalid type: integer `18446744073709551616` as u128, expected a YAML mapping"},
      {"!!int x", "invalid value: string \"x\", expected an integer"},
      // Duplicate keys, at the repeated key.
      {"title: a\ntitle: b", "duplicate entry with key `title` at line 2 column 1"},
      {"~: 1\nnull: 2", "duplicate entry with null key at line 2 column 1"},
      {"1: a\n0x1: b", "duplicate entry with key 1 at line 2 column 1"},
      {"-1: a\n-0b1: b", "duplicate entry with key -1 at line 2 column 1"},
      {"true: a\nTrue: b", "duplicate entry with key true at line 2 column 1"},
      {"1.5: a\n15e-1: b", "duplicate entry with key 1.5 at line 2 column 1"},
      {"[a]: 1\n[a]: 2", "duplicate entry in YAML map at line 2 column 1"},
      {"{a: 1, b: 2}: x\n{b: 2, a: 1}: y", "duplicate entry in YAML map at line 2 column 1"},
      {"a:\n  b: 1\n  b: 2", "duplicate entry with key `b` at line 3 column 3"},
      {"a: &k x\n*k : y\nx: z", "duplicate entry with key `x` at line 3 column 1"},
      // Numbers beyond 64 bits.
      {"a: 18446744073709551616",
       "invalid type: integer `18446744073709551616` as u128, expected any YAML value at line 1 "
       "column 4"},
      {"a: -9223372036854775809",
       "invalid type: integer `-9223372036854775809` as i128, expected any YAML value at line 1 "
       "column 4"},
      {"a: 0x10000000000000000",
       "invalid type: integer `18446744073709551616` as u128, expected any YAML value at line 1 "
       "column 4"},
      {"a: 340282366920938463463374607431768211455",
       "invalid type: integer `340282366920938463463374607431768211455` as u128, expected any YAML "
       "value at line 1 "
       "column 4"},
      // Standard tags that do not fit their text.
      {"a: !!int abc", "invalid value: string \"abc\", expected an integer at line 1 column 4"},
      {"a: !!int 007", "invalid value: string \"007\", expected an integer at line 1 column 4"},
      {"a: !!float x",
       "invalid value: string \"x\", expected a floating-point number at line 1 column 4"},
      {"a: !!bool yes", "invalid value: string \"yes\", expected a boolean at line 1 column 4"},
      {"a: !!null x", "invalid value: string \"x\", expected null at line 1 column 4"},
      // Aliases and nesting.
      {"a: *x", "unknown anchor at line 1 column 4"},
      {"a: &x [*x]", "recursion limit exceeded at line 1 column 8"},
      {"&r\na: *r", "recursion limit exceeded at line 2 column 4"},
      // libyaml's own failures: problem, position, context.
      {"a: b: c", "mapping values are not allowed in this context at line 1 column 5"},
      {"a: [1, 2",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line "
       "1 column 4"},
      {"a: 1\n b: 2", "mapping values are not allowed in this context at line 2 column 3"},
      {"a: \"\\q\"",
       "found unknown escape character at line 1 column 5, while parsing a quoted scalar at line 1 "
       "column 4"},
      {"a: \xff", "invalid leading UTF-8 octet at line 1 column 4"},
      {"a: \x01", "control characters are not allowed at line 1 column 4"},
      {"a: !e!x y", "found undefined tag handle at line 1 column 4, while parsing a node"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto decoded = decode_frontmatter(c.source);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message, c.message);
  }
}

TEST(FrontmatterDecode, EmptyDocumentsGiveAnEmptyFrontmatter) {
  for (const std::string source : {"{}", "---\n", "--- # nothing\n...\n", "---\n...\n"}) {
    SCOPED_TRACE(source);
    auto decoded = decode_frontmatter(source);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_TRUE(decoded->empty());
  }
}

TEST(FrontmatterDecode, ValuesHaveTheirTypes) {
  auto decoded = decode_frontmatter(
      "s: text\nq: '1'\ni: 3\nn: -3\nf: 2.5\nb: true\nz: ~\nl: [x]\nm: {k: v}\nt: !x 1\nbig: "
      "0xFFFFFFFFFFFFFFFF");
  ASSERT_TRUE(decoded) << decoded.error().message;
  const Frontmatter& fm = *decoded;
  EXPECT_EQ(*fm.find("s"), YamlValue::string("text"));
  EXPECT_EQ(*fm.find("q"), YamlValue::string("1"));
  EXPECT_EQ(*fm.find("i"), YamlValue::pos_int(3));
  EXPECT_EQ(*fm.find("n"), YamlValue::neg_int(-3));
  EXPECT_EQ(*fm.find("f"), YamlValue::floating(2.5));
  EXPECT_EQ(*fm.find("b"), YamlValue::boolean(true));
  EXPECT_EQ(*fm.find("z"), YamlValue::null());
  EXPECT_EQ(*fm.find("l"), YamlValue::sequence({YamlValue::string("x")}));
  YamlMapping inner;
  inner.insert(YamlValue::string("k"), YamlValue::string("v"));
  EXPECT_EQ(*fm.find("m"), YamlValue::mapping(inner));
  EXPECT_EQ(*fm.find("t"), YamlValue::tagged("!x", YamlValue::pos_int(1)));
  EXPECT_EQ(*fm.find("big"), YamlValue::pos_int(UINT64_MAX));
  // A string key and a number key never collide.
  EXPECT_EQ(fm.find(YamlValue::pos_int(1)), nullptr);
}

// Nesting is counted in collections, the root mapping being the first.
TEST(FrontmatterDecode, NestsUpToTheLimit) {
  struct Case {
    std::size_t depth;  // collections, root included
    bool decodes;
  };
  for (const Case c : {Case{128, true}, Case{129, false}}) {
    SCOPED_TRACE(c.depth);
    const std::size_t brackets = c.depth - 1;
    const std::string yaml = "a: " + std::string(brackets, '[') + std::string(brackets, ']');
    auto decoded = decode_frontmatter(yaml);
    EXPECT_EQ(decoded.has_value(), c.decodes);
    if (!c.decodes) {
      EXPECT_EQ(decoded.error().message, "recursion limit exceeded at line 1 column 131");
    }
  }
}

// Hostile input fails with its cause and never crashes: 10,000 levels of
// flow and block nesting, and an alias that would nest past the limit.
TEST(FrontmatterDecode, DeepNestingFailsWithoutRecursing) {
  struct Case {
    const char* name;
    std::string yaml;
  };
  std::string block = "a:\n";
  for (int i = 0; i < 10000; ++i) block += "- ";
  block += "x\n";
  std::string deep_anchor = "a: &d " + std::string(100, '[') + std::string(100, ']') +
                            "\nb: " + std::string(40, '[') + "*d" + std::string(40, ']');
  const std::vector<Case> cases = {
      {"flow", "a: " + std::string(10000, '[') + std::string(10000, ']')},
      {"flow unclosed", "a: " + std::string(10000, '[')},
      {"flow mappings", "a: " + std::string(10000, '{')},
      {"block", block},
      {"alias", deep_anchor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_frontmatter(c.yaml);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message.rfind("recursion limit exceeded at line ", 0), 0u)
        << decoded.error().message;
  }
}

// "Billion laughs": nine levels of ten aliases each would expand to 10^9
// strings; expansion stops at the alias budget.
TEST(FrontmatterDecode, AliasBombFailsWithRepetitionLimit) {
  std::string yaml = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  const std::string names = "abcdefghij";
  for (std::size_t level = 1; level < names.size(); ++level) {
    yaml += std::string(1, names[level]) + ": &" + names[level] + " [";
    for (int i = 0; i < 10; ++i) yaml += std::string(i ? ", *" : "*") + names[level - 1];
    yaml += "]\n";
  }
  auto decoded = decode_frontmatter(yaml);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message.rfind("repetition limit exceeded at line ", 0), 0u)
      << decoded.error().message;
}

// Reusing anchors within the budget is fine, also thousands of times.
TEST(FrontmatterDecode, ModestAliasUseDecodes) {
  std::string yaml = "defaults: &d {author: me, lang: en, draft: false}\n";
  for (int i = 0; i < 5000; ++i) yaml += "k" + std::to_string(i) + ": *d\n";
  auto decoded = decode_frontmatter(yaml);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->size(), 5001u);
  EXPECT_EQ(*decoded->find("k4999"), *decoded->find("defaults"));
}

// A mapping with many keys is indexed: duplicates are still found among
// 200,000 keys, in whichever position they occur.
TEST(FrontmatterDecode, DuplicateFoundAmongManyKeys) {
  std::string yaml;
  for (int i = 0; i < 200000; ++i)
    yaml += "key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  auto decoded = decode_frontmatter(yaml);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded->find("key123456"), YamlValue::pos_int(123456));
  auto duplicate = decode_frontmatter(yaml + "key7: again\n");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message, "duplicate entry with key `key7` at line 200001 column 1");
}

// Strict comparison for round trips: order matters and floats compare by
// their bits (NaN aside), unlike YAML equality.
bool identical(const YamlValue& a, const YamlValue& b);
bool identical(const YamlMapping& a, const YamlMapping& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!identical(a.entries()[i].first, b.entries()[i].first)) return false;
    if (!identical(a.entries()[i].second, b.entries()[i].second)) return false;
  }
  return true;
}
bool identical(const YamlValue& a, const YamlValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case YamlValue::Type::Float:
      return std::isnan(a.as_float()) ? std::isnan(b.as_float())
                                      : (a.as_float() == b.as_float() &&
                                         std::signbit(a.as_float()) == std::signbit(b.as_float()));
    case YamlValue::Type::Sequence: {
      const auto& x = a.as_sequence();
      const auto& y = b.as_sequence();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!identical(x[i], y[i])) return false;
      }
      return true;
    }
    case YamlValue::Type::Mapping:
      return identical(a.as_mapping(), b.as_mapping());
    case YamlValue::Type::Tagged:
      return a.as_string() == b.as_string() && identical(a.tagged_value(), b.tagged_value());
    default:
      return a == b;
  }
}

// A large valid frontmatter (about 10 MB of mixed values) decodes, encodes
// and decodes again to the same value. Speed is measured by the benchmark;
// here a quadratic step would show as a test that does not finish.
TEST(FrontmatterRoundTrip, TenMegabytesRoundTrip) {
  std::string yaml;
  int i = 0;
  while (yaml.size() < 10'000'000) {
    const std::string n = std::to_string(i++);
    yaml += "note" + n + ":\n  title: 'Title " + n + ": 🎉 café'\n  id: 0" + n + "\n  weight: " + n +
            ".25\n  tags: [a" + n + ", b, '" + n + "']\n  body: \"line one\\nline two " + n +
            "\"\n";
  }
  auto decoded = decode_frontmatter(yaml);
  ASSERT_TRUE(decoded) << decoded.error().message;
  auto encoded = frontmatter_to_str(*decoded);
  ASSERT_TRUE(encoded) << encoded.error().message;
  auto again = decode_frontmatter(body_of(*encoded));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(identical(*decoded, *again));
}

// Every row of the style table reads back to what it was decoded from.
TEST(FrontmatterRoundTrip, EncodedBlocksDecodeToTheSameValue) {
  const std::vector<std::string> sources = {
      "a: \"  leading\"",
      "a: \"trailing \\n\"",
      "a: \"\\n\\nx\\n\\n\"",
      "a: \"\\ttab\\nx\"",
      "a: [\"\", ~, '~']",
      "a: !t [!u 1, !v x]",
      "? \"a\\nb\"\n: 1",
      "? !t x\n: !u y",
      "a: \"\\u0085\\u2028\"",
      "a: \"\\uFEFFbom\"",
      "a: \"--- x\"",
      "a: '...'",
      "a: \"\\0nul\"",
      "? {x: [1, {y: z}]}\n: v",
      "a: \"🎉\\u00e9\\U0001F600\"",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    auto decoded = decode_frontmatter(source);
    ASSERT_TRUE(decoded) << decoded.error().message;
    auto encoded = frontmatter_to_str(*decoded);
    ASSERT_TRUE(encoded) << encoded.error().message;
    auto again = decode_frontmatter(body_of(*encoded));
    ASSERT_TRUE(again) << again.error().message << "\n" << *encoded;
    EXPECT_TRUE(identical(*decoded, *again)) << *encoded;
  }
}

// Whole note blocks as notes carry them, from the sample files.
TEST(FrontmatterEncode, SampleBlocksComeOutInTheProgramsStyle) {
  struct Case {
    std::string file;
    std::string emitted;
  };
  const std::vector<Case> cases = {
      {"note_block.yaml",
       "title: 'Weekly review: Zürich 🎉'\naliases:\n- review\n- weekly\nid: 007\nweight: 1.25\n"
       "published: true\ncreated: 2024-05-01\ntags:\n- journal\n- review\n- '2024'\nsummary: |-\n"
       "  first line\n  second line\nauthor:\n  name: Ana\n  mail: ana@example.org\n"},
      {"anchors_tags.yaml",
       "defaults:\n  lang: en\n  draft: false\npost:\n  lang: en\n  draft: false\ncount: "
       "12\nratio: 3.0\n"
       "kind: !note\n- a\n- b\n? - complex\n  - key\n: value\nnull: null key\n31: hex key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(TARNWICK_TEST_DATA_DIR) + "/frontmatter/" + c.file,
                     std::ios::binary);
    ASSERT_TRUE(in) << "missing sample";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(reencode(text.str()), c.emitted);
  }
}

TEST(FrontmatterStrategy, DecidesWhetherTheBlockIsWritten) {
  Frontmatter empty;
  Frontmatter one;
  one.insert(YamlValue::string("k"), YamlValue::null());
  struct Case {
    FrontmatterStrategy strategy;
    const Frontmatter* frontmatter;
    bool written;
  };
  const std::vector<Case> cases = {
      {FrontmatterStrategy::Auto, &empty, false},  {FrontmatterStrategy::Auto, &one, true},
      {FrontmatterStrategy::Always, &empty, true}, {FrontmatterStrategy::Always, &one, true},
      {FrontmatterStrategy::Never, &empty, false}, {FrontmatterStrategy::Never, &one, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.strategy));
    SCOPED_TRACE(c.frontmatter->size());
    EXPECT_EQ(should_write_frontmatter(c.strategy, *c.frontmatter), c.written);
  }
}

// The mapping's index agrees with its entries across the threshold, and
// set() replaces in place.
TEST(YamlMappingTest, FindInsertSetAcrossTheIndexThreshold) {
  YamlMapping m;
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(m.insert(YamlValue::pos_int(static_cast<std::uint64_t>(i)),
                         YamlValue::string(std::to_string(i))));
    EXPECT_FALSE(m.insert(YamlValue::pos_int(static_cast<std::uint64_t>(i)), YamlValue::null()));
    EXPECT_TRUE(m.insert(YamlValue::string(std::to_string(i)),
                         YamlValue::pos_int(static_cast<std::uint64_t>(i))));
  }
  EXPECT_EQ(m.size(), 80u);
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(m.find(YamlValue::pos_int(static_cast<std::uint64_t>(i))), nullptr);
    EXPECT_EQ(*m.find(YamlValue::pos_int(static_cast<std::uint64_t>(i))),
              YamlValue::string(std::to_string(i)));
    ASSERT_NE(m.find(std::to_string(i)), nullptr);
  }
  m.set(YamlValue::string("7"), YamlValue::boolean(true));
  m.set(YamlValue::string("new"), YamlValue::boolean(false));
  EXPECT_EQ(m.size(), 81u);
  EXPECT_EQ(*m.find("7"), YamlValue::boolean(true));
  EXPECT_EQ(m.entries().back().first, YamlValue::string("new"));
  // -0.0 and 0.0 are one key; every NaN is one key.
  YamlMapping floats;
  EXPECT_TRUE(floats.insert(YamlValue::floating(0.0), YamlValue::null()));
  EXPECT_FALSE(floats.insert(YamlValue::floating(-0.0), YamlValue::null()));
  EXPECT_TRUE(floats.insert(YamlValue::floating(NAN), YamlValue::null()));
  EXPECT_FALSE(floats.insert(YamlValue::floating(-NAN), YamlValue::null()));
  // A copy keeps a working index.
  const YamlMapping copy = m;
  EXPECT_EQ(*copy.find(YamlValue::pos_int(39)), YamlValue::string("39"));
  EXPECT_TRUE(copy == m);
}

}  // namespace
}  // namespace tarnwick
