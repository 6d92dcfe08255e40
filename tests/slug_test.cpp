#include "lib/slug.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

TEST(Slug, TransliterationTableRows) {
  struct Case {
    char32_t cp;
    std::string_view ascii;
  };
  const Case cases[] = {
      {0x00E9, "e"},          {0x00DC, "U"},
      {0x00DF, "ss"},         {0x00E6, "ae"},
      {0x0416, "Zh"},         {0x03B1, "a"},
      {0x00A0, " "},          {0x2014, "--"},
      {0x4E2D, "Zhong "},     {0x1F3BD, "running shirt with sash "},
      {0x1F600, "grinning "}, {0x0300, ""},
      {0xFEFF, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    const auto got = transliterate(c.cp);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.ascii);
  }
}

// Rows from all over the range, so that a text from every part of the
// generated table (and of its string chunks) is read back whole.
TEST(Slug, TransliterationAcrossTheTable) {
  struct Case {
    char32_t cp;
    std::string_view ascii;
  };
  const Case cases[] = {
      {0x1401, "e"},     {0x2026, "..."},  {0x2623, "biohazard "}, {0x3042, "a"},
      {0x4EB0, "Jing "}, {0x5317, "Bei "}, {0x9FA5, "Yu "},        {0xAC00, "ga"},
      {0xD7A3, "hih"},   {0x1F1E6, "A"},   {0x1F984, "unicorn "},  {0x1FAD6, "teapot "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    const auto got = transliterate(c.cp);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.ascii);
  }
  // Every text is short printable ASCII (a line feed at most).
  std::size_t known = 0;
  for (char32_t cp = 0x80; cp <= 0x222DD; ++cp) {
    const auto got = transliterate(cp);
    if (!got) continue;
    ++known;
    ASSERT_LT(got->size(), 64u) << static_cast<unsigned>(cp);
    for (const char ch : *got) {
      ASSERT_TRUE((ch >= 0x20 && ch < 0x7F) || ch == '\n') << static_cast<unsigned>(cp);
    }
  }
  EXPECT_GT(known, 70000u);
}

TEST(Slug, CodePointsOutsideTheTableHaveNoTransliteration) {
  // Below the table, above it, the last plane-two code points it spans but
  // does not know, and a private-use character.
  for (const char32_t cp : {char32_t{0x41}, char32_t{0x222DE}, char32_t{0x10FFFF},
                            char32_t{0x222DD}, char32_t{0xE000}}) {
    SCOPED_TRACE(static_cast<unsigned>(cp));
    EXPECT_FALSE(transliterate(cp).has_value());
  }
}

TEST(Slug, SlugsOfSectionTexts) {
  struct Case {
    std::string_view text;
    std::string_view slug;
  };
  const Case cases[] = {
      {"Hello World!", "hello-world"},
      {"  Leading and trailing  ", "leading-and-trailing"},
      {"a--b__c", "a-b-c"},
      {"C++ & more", "c-more"},
      {"\u00dcber Gr\u00f6\u00dfe", "uber-grosse"},
      {"d\u00e9j\u00e0-vu", "deja-vu"},
      {"\u4e2d\u6587 heading", "zhong-wen-heading"},
      {"x \u2014 y", "x-y"},
      {"!!!", ""},
      {"", ""},
      // Decomposed accents: the combining mark contributes nothing.
      {"de\u0301ja\u0300", "deja"},
      // Only one trailing dash goes; there is never more than one.
      {"end?!", "end"},
      {"Straße 42", "strasse-42"},
      // Unknown code points become a dash, and so does everything above the
      // table's range, a variation selector included.
      {"a\U000E0100b", "a-b"},
      {"a\U00030000b", "a-b"},
      {"a\ue000b", "a-b"},
      // Emoji names separate words like spaces do.
      {"Go \U0001F600 now", "go-grinning-now"},
      // Invalid UTF-8 reads as U+FFFD.
      {"a\xffz", "az"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(section_slug(c.text), c.slug);
  }
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The committed table is what the generator makes from the packaged data:
// nobody edited it by hand and it is not stale. Skipped where the data or a
// Python interpreter is not installed.
TEST(Slug, CommittedTableMatchesTheGenerator) {
  const std::string data = "/usr/share/cargo/registry/deunicode-1.3.1";
  if (!std::ifstream(data + "/src/pointers.bin") || std::system("python3 -c '' 2>/dev/null") != 0) {
    GTEST_SKIP() << "transliteration data or python3 not installed";
  }
  std::string root = TARNWICK_TEST_DATA_DIR;
  root.resize(root.rfind("/tests/"));
  // A directory of its own: other test runs may be doing the same at once.
  const harness::TempDir scratch;
  const std::string generated = scratch / "translit_table.inc";
  const std::string command =
      "python3 '" + root + "/tools/gen_translit.py' '" + data + "' > '" + generated + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string committed = read_whole(root + "/src/lib/translit_table.inc");
  EXPECT_FALSE(committed.empty());
  EXPECT_TRUE(read_whole(generated) == committed) << "regenerate src/lib/translit_table.inc";
}

}  // namespace
}  // namespace tarnwick
