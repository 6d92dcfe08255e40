// Block ids: which block a «^id» names, what the embedded copy of it looks
// like (written back as Markdown), and embeds of blocks through a real export.
#include "lib/block_ids.hpp"

#include <gtest/gtest.h>

#include "lib/exporter.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

// Gives the writer's refusal as text instead of reading an empty result, so a block that cannot be
// written shows up as a readable mismatch.
std::string render(const MdEventList& events) {
  auto text = render_markdown(events, WRITER_STYLE);
  return text ? *text : "<writer rejects: " + text.error().message + ">";
}

TEST(BlockIds, SectionsThatNameABlock) {
  // An id comes back without its caret and keeps its case. Nothing comes back for a bare caret, a
  // missing caret, a second caret, a space, an underscore or a letter outside ASCII.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"^abc", "abc"},     {"^Intro-2", "Intro-2"}, {"^a", "a"},     {"^", std::nullopt},
      {"abc", std::nullopt}, {"^a b", std::nullopt}, {"^a_b", std::nullopt},
      {"^caf\u00e9", std::nullopt}, {"^^a", std::nullopt},
  };
  for (const auto& [section, id] : cases) {
    SCOPED_TRACE(std::string(section));
    EXPECT_EQ(block_id_of_section(section), id);
  }
}

TEST(BlockIds, TheBlockCarryingTheIdWithoutItsMarker) {
  struct Case {
    std::string_view name;
    std::string_view note;
    std::string_view id;
    std::optional<std::string_view> embedded;  // rendered; nothing: not found
  };
  // The reduced copy keeps the containers' kind but only the chosen item. "3. one, 4. two ^li"
  // gives "3. two", since the list still starts at 3 and the item is now its first. A marker line
  // of its own names the block before it, so one at the very start of a note finds nothing.
  const Case cases[] = {
      {"paragraph", "before\n\nsome *text* ^p1\n\nafter\n", "p1", "some *text*"},
      {"last line of a paragraph", "one\ntwo ^p1\n", "p1", "one\ntwo"},
      {"marker alone on the paragraph's last line", "one\ntwo\n^p1\n", "p1", "one\ntwo"},
      {"tab before the marker", "text\t^p1\n", "p1", "text"},
      {"no space before the caret", "text^p1\n", "p1", std::nullopt},
      {"marker not at the end", "text ^p1 more\n", "p1", std::nullopt},
      {"another id", "text ^p2\n", "p1", std::nullopt},
      {"ids are case-sensitive", "text ^P1\n", "p1", std::nullopt},
      {"bullet item", "- one\n- two ^li\n- three\n", "li", "* two"},
      {"ordered item keeps its list's kind", "3. one\n4. two ^li\n", "li", "3. two"},
      {"loose item", "- one\n\n- two ^li\n\n- three\n", "li", "* two"},
      {"item with its sub-list", "- one ^li\n  - sub\n- two\n", "li", "* one\n  * sub"},
      {"nested item", "- one\n  - sub ^li\n- two\n", "li", "* sub"},
      {"task item", "- [ ] todo ^t\n", "t", "* [ ] todo"},
      {"marker line right after a table", "| a | b |\n|---|---|\n| 1 | 2 |\n^tbl\n", "tbl",
       "|a|b|\n|-|-|\n|1|2|"},
      {"marker after a table and a blank line", "| a |\n|---|\n| 1 |\n\n^tbl\n", "tbl",
       "|a|\n|-|\n|1|"},
      {"a table row that only looks like a marker", "| a | b |\n|---|---|\n| ^tbl | x |\n", "tbl",
       std::nullopt},
      {"block quote", "> quoted\n> lines\n\n^q\n", "q", "\n > \n > quoted\n > lines"},
      {"code block", "```sh\nls ^c\n```\n^c\n", "c", "\n````sh\nls ^c\n````"},
      {"list by a marker line", "- a\n- b\n\n^l\n", "l", "* a\n* b"},
      {"marker line at the very start", "^x\n\ntext\n", "x", std::nullopt},
      {"inside a block quote", "> quoted ^q\n", "q", "quoted"},
      {"inside a heading's section", "# A\n\n## B\n\ndeep ^d\n", "d", "deep"},
      {"markers in code are not markers", "`code ^c`\n", "c", std::nullopt},
      {"the first of two carriers wins", "first ^d\n\nsecond ^d\n", "d", "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const MdEventList events = parse_markdown(c.note, NOTE_PARSER_OPTIONS);
    const auto block = reduce_to_block(events, c.id);
    // Presence is asserted first, because the comparison below reads both optionals. When a block
    // turns up that should not, its text goes into the failure message.
    ASSERT_EQ(block.has_value(), c.embedded.has_value()) << (block ? render(*block) : "");
    if (block) {
      EXPECT_EQ(render(*block), *c.embedded);
    }
  }
}

// Embeds of blocks through the Exporter: the warnings come to a collecting
// sink, the notes are read back.
class BlockEmbeds : public ::testing::Test {
 protected:
  // Writes the vault, exports "v" to "out" and returns the exported A.md, so the files passed in
  // need a "v/A.md". A failed run is recorded without ending the test, and the caller then
  // compares against "<missing>".
  std::string export_vault(const std::vector<harness::FixtureFile>& files) {
    harness::write_tree(dir_.path(), files);
    // The destination directory has to exist before the run.
    harness::write_tree(dir_.path(), {{"out/", ""}});
    Exporter exporter(dir_ / "v", dir_ / "out");
    exporter.set_sink(sink_);
    auto result = exporter.run();
    EXPECT_TRUE(result) << result.error().message();
    return harness::read_file(dir_ / "out/A.md").value_or("<missing>");
  }

  harness::TempDir dir_;
  CollectingSink sink_;
};

TEST_F(BlockEmbeds, EmbedsTheBlockAndLeavesTheNotesOwnMarkers) {
  const std::string b = "# B\n\nintro ^i\n\n- x\n- y ^li\n";
  // In the link, the label keeps the caret ("B > ^i") while the anchor drops it ("#i").
  const std::string a = export_vault({{"v/A.md", "![[B#^li]]\n\n![[B#^i]]\n\n[[B#^i]]\n"},
                                      {"v/B.md", b}});
  EXPECT_EQ(a, "* y\n\nintro\n\n[B > ^i](B.md#i)\n");
  // B's own export keeps its markers as written.
  EXPECT_EQ(harness::read_file(dir_ / "out/B.md"), "# B\n\nintro ^i\n\n* x\n* y ^li\n");
  EXPECT_TRUE(sink_.warnings().empty());
}

TEST_F(BlockEmbeds, AMissingIdEmbedsTheWholeNoteWithAWarning) {
  const std::string a = export_vault({{"v/A.md", "![[B#^gone]]\n"}, {"v/B.md", "one ^x\n"}});
  // The fallback is the note as it stands, so the marker "^x", which nobody asked for, stays in
  // the text.
  EXPECT_EQ(a, "one ^x\n");
  // Comparing the whole list also proves that the warning comes only once.
  EXPECT_EQ(sink_.warnings(),
            std::vector<std::string>{"Warning: Unable to find block in embedded note\n\tReference: "
                                     "'B#^gone'\n\tSource: '" +
                                     dir_ / "v/A.md" + "'\n\n"});
}

TEST_F(BlockEmbeds, ABlockThatCameFromAnEmbeddedSection) {
  // B embeds C's section; the block inside it can be embedded from B.
  const std::string a =
      export_vault({{"v/A.md", "![[B#^deep]]\n"},
                    {"v/B.md", "![[C#Part]]\n"},
                    {"v/C.md", "# Other\n\nno\n\n# Part\n\nfirst\n\nfound ^deep\n"}});
  // B's own text holds no marker at all. The block is found only if C's section is put into B
  // before the id is looked up; otherwise the whole note would come with a warning.
  EXPECT_EQ(a, "found\n");
  EXPECT_TRUE(sink_.warnings().empty());
}

}  // namespace
}  // namespace tarnwick
