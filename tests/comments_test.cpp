// Private comments: what --strip-comments removes and what it leaves, checked
// on whole notes written back as Markdown, and through a real export (notes
// and embedded notes, references inside comments).
#include "lib/comments.hpp"

#include <gtest/gtest.h>

#include "lib/exporter.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "support/event_invariants.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

// Expected strings are in the writer's own spelling, not an edit of the input: list items come out
// with "*" and a code block with four backticks. A writer error is returned as text, so the
// comparison fails and shows its message.
std::string stripped(std::string_view note) {
  const MdEventList events = strip_comments(parse_markdown(note, NOTE_PARSER_OPTIONS));
  auto text = render_markdown(events, WRITER_STYLE);
  return text ? *text : "<writer rejects: " + text.error().message + ">";
}

TEST(StripComments, RemovesCommentsAndTheBlocksTheyEmpty) {
  struct Case {
    std::string_view name;
    std::string_view note;
    std::string_view expected;
  };
  // Spaces on both sides of a comment are kept, so "before %%secret%% after" gives two in a row,
  // but one left before a line break goes. Emphasis with nothing left disappears, while an emptied
  // table cell stays: dropping it would move "2" into the first column.
  const Case cases[] = {
      {"inline", "before %%secret%% after\n", "before  after"},
      {"at a line's end", "text %%secret%%\nnext\n", "text\nnext"},
      {"a whole line", "one\n%%secret%%\ntwo\n", "one\ntwo"},
      {"two in one line", "a %%x%% b %%y%% c\n", "a  b  c"},
      {"a whole paragraph", "one\n\n%%secret%%\n\ntwo\n", "one\n\ntwo"},
      {"across lines", "one %%secret\nstill secret%% two\n", "one  two"},
      {"across blocks", "keep %%from here\n\n# Heading\n\n- item\n\nto here%% kept\n",
       "keep\n\nkept"},
      {"across blocks into a list", "a %%x\n\n- one\n- two %% rest\n- three\n",
       "a\n\n* rest\n* three"},
      {"an emptied heading", "# %%draft%%\n\ntext\n", "text"},
      {"an emptied list item", "- one\n- %%two%%\n- three\n", "* one\n* three"},
      {"an emptied emphasis", "a *%%x%%* b\n", "a  b"},
      {"an emptied quote", "> %%only this%%\n\nafter\n", "after"},
      {"unclosed: the rest of the note", "kept %%gone\n\n# Gone\n\ngone too\n", "kept"},
      {"unclosed at the start", "%%everything\n\nelse\n", ""},
      {"code span", "a `%%x%%` b\n", "a `%%x%%` b"},
      {"code block", "```\n%%code%%\n```\n", "\n````\n%%code%%\n````"},
      {"math", "a $%%m%%$ b\n", "a $%%m%%$ b"},
      {"raw HTML", "a <span title=\"%%\">x</span> b\n", "a <span title=\"%%\">x</span> b"},
      {"HTML block", "<div>%%</div>\n", "<div>%%</div>\n"},
      // The text on either side stays in the block it was written in.
      {"a comment around code", "a %%`code` and\n```\nblock\n```\n%% b\n", "a\n\nb"},
      {"an empty comment", "a %%%% b\n", "a  b"},
      {"table cells stay", "| a | b %%x%% |\n|---|---|\n| %%y%% | 2 |\n", "|a|b|\n|-|-|\n||2|"},
      {"no comment", "plain *text* here\n", "plain *text* here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(stripped(c.note), c.expected);
  }
}

// A comment may open in one block and close in another, as in the third note, from a quote into a
// heading. Cutting everything between the markers would drop the quote's end and the heading's
// start, leaving unmatched events.
TEST(StripComments, KeepsTheListWellNestedAndItsTextBorrowed) {
  const char* const notes[] = {
      "a %%x\n\n> q\n> - l\n\n%% b\n",
      "- a %%x\n  - b\n\n  c %% d\n- e\n",
      "> a %%\n\n# h %% [[Note]]\n",
      "%%\n",
      "| a %% |\n|---|\n| b %% |\n",
  };
  for (const std::string_view note : notes) {
    SCOPED_TRACE(note);
    const MdEventList events = strip_comments(parse_markdown(note, NOTE_PARSER_OPTIONS));
    EXPECT_EQ(testing::check_event_invariants(note, events), "");
    for (const MdEvent& e : events) {
      // Text events must still be views into the note; an owned one means text was copied on the
      // way. Other kinds of event are not held to this.
      EXPECT_FALSE(e.kind == MdEventKind::Text && e.text.is_owned()) << e.text.view();
    }
  }
}

TEST(StripComments, ThroughAnExport) {
  harness::TempDir dir;
  harness::write_tree(dir.path(),
                      {{"v/A.md", "See [[B]] %%and [[Ghost]]%%.\n\n![[B]]\n\n%%![[Ghost]]%%\n"},
                       {"v/B.md", "public %%private%%\n"},
                       {"out/", ""}});
  // Each pass has its own sink, so warnings don't add up, but both write to the same directory:
  // the second must replace the first one's files.
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip);
    CollectingSink sink;
    Exporter exporter(dir / "v", dir / "out");
    exporter.set_sink(sink);
    exporter.set_strip_comments(strip);
    ASSERT_TRUE(exporter.run());
    if (strip) {
      // The embedded copy of B loses its comment too, and the space before the removed link
      // comment stays in front of the full stop.
      EXPECT_EQ(harness::read_file(dir / "out/A.md"), "See [B](B.md) .\n\npublic\n");
      EXPECT_EQ(harness::read_file(dir / "out/B.md"), "public\n");
      // References inside comments are never resolved.
      EXPECT_TRUE(sink.warnings().empty());
    } else {
      EXPECT_EQ(harness::read_file(dir / "out/B.md"), "public %%private%%\n");
      // One for the link to Ghost and one for its embed, as the tree has no such note.
      EXPECT_EQ(sink.warnings().size(), 2u);
    }
  }
}

}  // namespace
}  // namespace tarnwick
