// The bundled example vault is what a new user exports first, so it must
// stay a clean showcase: the export succeeds without a single warning (every
// reference and embed in it resolves), the ignore file and the hidden rule
// keep drafts and the trash out, attachments arrive byte for byte, and every
// reference, embed and picture has been converted.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

const std::string EXAMPLE_VAULT = TARNWICK_EXAMPLE_VAULT;

class ExampleVault : public ::testing::Test {
 protected:
  void SetUp() override {
    // A HOME of its own, so that the developer's global git excludes cannot
    // take part.
    harness::RunOptions options;
    options.environment["HOME"] = home_.path();
    options.environment["XDG_CONFIG_HOME"] = std::nullopt;
    result_ = harness::run_program({EXAMPLE_VAULT, out_.path()}, options);
    tree_ = harness::read_tree(out_.path());
  }
  std::string note(const std::string& relative) const {
    const auto it = tree_.find(relative);
    return it == tree_.end() ? "<not exported>" : it->second;
  }

  harness::TempDir home_;
  harness::TempDir out_;
  harness::RunResult result_;
  harness::Tree tree_;
};

TEST_F(ExampleVault, ExportsCleanlyWithoutWarnings) {
  SCOPED_TRACE(harness::describe(result_));
  EXPECT_EQ(result_.exit_status, 0);
  EXPECT_EQ(result_.out, "");
  EXPECT_EQ(result_.err, "");
}

TEST_F(ExampleVault, ExportsExactlyTheNotesAndAttachmentsThatTakePart) {
  // drafts/ is excluded by the vault's .export-ignore; .trash/ and the
  // ignore file itself are hidden.
  const std::set<std::string> expected = {
      "Garden/Compost.md",
      "Garden/Garden plan 2025.md",
      "Garden/Tomatoes.md",
      "Garden/attachments/bed-layout.png",
      "Home.md",
      "Journal/2025-03-14.md",
      "Journal/2025-03-21.md",
      "Kitchen/Crème fraîche.md",
      "Kitchen/Sourdough bread.md",
      "Kitchen/Starter care.md",
      "Kitchen/Tomato soup.md",
      "Projects/Home server/Backups.md",
      "Projects/Home server/Home server.md",
      "Projects/Home server/router-manual.pdf",
      "Reading/Reading list.md",
      "Reading/The Patient Soil.md",
  };
  std::set<std::string> got;
  for (const auto& [path, bytes] : tree_) got.insert(path);
  EXPECT_EQ(got, expected) << harness::describe(tree_);
}

TEST_F(ExampleVault, AttachmentsAreCopiedByteForByte) {
  for (const char* relative : {"Garden/attachments/bed-layout.png", "Projects/Home server/router-manual.pdf"}) {
    SCOPED_TRACE(relative);
    const auto source = harness::read_file(EXAMPLE_VAULT + "/" + relative);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(note(relative), *source);
  }
}

TEST_F(ExampleVault, ReferencesAndEmbedsAreConverted) {
  for (const auto& [path, bytes] : tree_) {
    if (path.size() < 3 || path.compare(path.size() - 3, 3, ".md") != 0) continue;
    SCOPED_TRACE(path);
    EXPECT_EQ(bytes.find("[["), std::string::npos) << bytes;
  }
  struct Case {
    const char* note;
    const char* contains;  // text that only the conversion puts there
  };
  const Case cases[] = {
      // A reference with a label, percent-encoded, to a note in another folder.
      {"Home.md", "[Crème fraîche](Kitchen/Cr%C3%A8me%20fra%C3%AEche.md)"},
      // A reference with a section and a label: the anchor is the heading's slug.
      {"Home.md", "[backup schedule](Projects/Home%20server/Backups.md#schedule)"},
      // A section embed brings that section of another note.
      {"Home.md", "Turn the compost heap"},
      {"Kitchen/Sourdough bread.md", "Feed 1:5:5"},
      {"Journal/2025-03-21.md", "Every night at 02:00"},
      // A whole-note embed.
      {"Kitchen/Tomato soup.md", "250 ml of cream and two spoons of buttermilk"},
      // A picture embed becomes an image of the copied file.
      {"Garden/Garden plan 2025.md", "](attachments/bed-layout.png)"},
      // A reference to a non-note file becomes a plain link to it.
      {"Projects/Home server/Home server.md", "[router manual](router-manual.pdf)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.note) + " should contain " + c.contains);
    EXPECT_NE(note(c.note).find(c.contains), std::string::npos) << note(c.note);
  }
}

}  // namespace
}  // namespace tarnwick
