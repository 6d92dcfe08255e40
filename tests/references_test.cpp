#include "references/references.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

using Part = std::optional<std::string_view>;

struct Case {
  std::string_view text;
  Part file;
  Part section;
  Part label;
  std::string_view display;
};

void expect_split(const Case& c) {
  SCOPED_TRACE(std::string(c.text));
  const auto reference = TarnwickNoteReference::from_str(c.text);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(reference->file, c.file);
  EXPECT_EQ(reference->section, c.section);
  EXPECT_EQ(reference->label, c.label);
  EXPECT_EQ(reference->display_text(), c.display);
}

constexpr std::nullopt_t absent = std::nullopt;

TEST(References, SplitsTheReferenceTable) {
  const Case cases[] = {
      {"Note", "Note", absent, absent, "Note"},
      {"Note#Intro", "Note", "Intro", absent, "Note > Intro"},
      {"Note|see here", "Note", absent, "see here", "see here"},
      {"Note#Intro|see here", "Note", "Intro", "see here", "see here"},
      {"#Intro", absent, "Intro", absent, "Intro"},
      {"|see here", absent, absent, "see here", "see here"},
      {"sub/Note.md#Intro", "sub/Note.md", "Intro", absent, "sub/Note.md > Intro"},
      {"Note#A#B", "Note", "A#B", absent, "Note > A#B"},
      {"Note#A|B|C", "Note", "A", "B|C", "B|C"},
      {"Note|A#B", "Note", absent, "A#B", "A#B"},
      {"Note##A", "Note", "#A", absent, "Note > #A"},
      {"Note#Sec|", "Note", "Sec|", absent, "Note > Sec|"},
      {"Note#|x", "Note", "|x", absent, "Note > |x"},
      {"Note||x", "Note", absent, "|x", "|x"},
  };
  for (const Case& c : cases) expect_split(c);
}

TEST(References, TrimsFileAndSectionButKeepsTheLabel) {
  const Case cases[] = {
      // The label keeps its spaces, and so does the display text.
      {"Note # Intro | see here ", "Note", "Intro", " see here ", " see here "},
      // A file part of only white space stays present, as an empty text.
      {" #Intro", "", "Intro", absent, " > Intro"},
      {"Note #Intro", "Note", "Intro", absent, "Note > Intro"},
      {"Note# |x", "Note", "", "x", "x"},
      // White_Space beyond ASCII: no-break space, ideographic space, tab.
      {"\u00a0Note\u3000#\tIntro\u2003", "Note", "Intro", absent, "Note > Intro"},
      // A zero-width space is no White_Space character and stays.
      {"Note\u200b", "Note\u200b", absent, absent, "Note\u200b"},
  };
  for (const Case& c : cases) expect_split(c);
}

TEST(References, LineFeedsOnlyInTheFilePart) {
  const Case cases[] = {
      {"two\nlines", "two\nlines", absent, absent, "two\nlines"},
      {"two\nlines#Intro", "two\nlines", "Intro", absent, "two\nlines > Intro"},
      {"Note\n", "Note", absent, absent, "Note"},
  };
  for (const Case& c : cases) expect_split(c);
}

TEST(References, TextsTheExpressionDoesNotMatchAreNoReference) {
  const std::string_view texts[] = {
      "Note#", "Note|", "#", "|", "Note#Sec\ntion", "Note|la\nbel", "Note#A|\n", "\xff#x",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    EXPECT_FALSE(TarnwickNoteReference::from_str(text).has_value());
  }
}

// Long texts full of separators split by the same rules (the matcher runs in
// time linear in the text, so these stay quick).
TEST(References, LongTextsFullOfSeparators) {
  std::string alternating = "N";
  for (int i = 0; i < 100000; ++i) alternating += "#|";
  // The section cannot be empty, so it takes the first "|" and ends at the
  // next one; the label is the rest.
  const auto a = TarnwickNoteReference::from_str(alternating);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->file, "N");
  EXPECT_EQ(a->section, "|#");
  // (Compared as booleans: a failure should not print 200,000 characters.)
  EXPECT_TRUE(a->label == std::string_view(alternating).substr(5));

  const std::string hashes = "N" + std::string(200000, '#') + "x";
  const auto b = TarnwickNoteReference::from_str(hashes);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->section == std::string_view(hashes).substr(2));
  EXPECT_EQ(b->label, absent);

  EXPECT_FALSE(TarnwickNoteReference::from_str(std::string(200000, 'a') + "#").has_value());
}

TEST(References, PartsAreViewsIntoTheText) {
  const std::string text = "Note#Intro|here";
  const auto reference = TarnwickNoteReference::from_str(text);
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->file->data(), text.data());
  EXPECT_EQ(reference->section->data(), text.data() + 5);
  EXPECT_EQ(reference->label->data(), text.data() + 11);
}

TEST(References, TargetFileTreatsAnEmptyFilePartAsTheCurrentNote) {
  struct TargetCase {
    std::string_view text;
    Part target;
  };
  const TargetCase cases[] = {
      {"Note#Intro", "Note"},   {"#Intro", absent}, {" #Intro", absent},
      {"\u3000|label", absent}, {"|label", absent},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto reference = TarnwickNoteReference::from_str(c.text);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->target_file(), c.target);
  }
}

TEST(ReferencesDeathTest, EmptyReferenceHasNoDisplayText) {
  const auto reference = TarnwickNoteReference::from_str("");
  ASSERT_TRUE(reference);
  EXPECT_FALSE(reference->file || reference->section || reference->label);
  EXPECT_DEATH((void)reference->display_text(), "Reference exists without file or section!");
}

// Many threads racing for the first use of the expression all get the same
// answers (and the sanitizer builds see no data race).
TEST(References, SplittingFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        const auto r = TarnwickNoteReference::from_str("Note#A|B|C");
        if (!r || r->file != "Note" || r->section != "A" || r->label != "B|C") ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace tarnwick
