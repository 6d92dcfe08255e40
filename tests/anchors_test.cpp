// Section anchors by each generator's documented rule, their numbering of
// repeated headings, heading paths, and all of it through a real export.
#include "lib/anchors.hpp"

#include <gtest/gtest.h>

#include "lib/exporter.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "support/program_runner.hpp"

namespace tarnwick {
namespace {

// GitHub: lower-case, drop everything but letters, marks, decimal digits,
// "_", "-" and spaces, then spaces become "-" (nothing is collapsed or
// trimmed). Python-Markdown's toc slugify: NFKD, drop non-ASCII, drop what
// is not a word character, white space or "-", trim, lower-case, collapse
// runs of "-" and white space into one "-".
TEST(SlugStyles, EachGeneratorsRule) {
  struct Case {
    std::string_view heading;
    std::string_view exported;
    std::string_view github;
    std::string_view mkdocs;
  };
  const Case cases[] = {
      {"Euler's method", "euler-s-method", "eulers-method", "eulers-method"},
      {"L\u00f8sning", "losning", "l\u00f8sning", "lsning"},
      {"Caf\u00e9 cr\u00e8me", "cafe-creme", "caf\u00e9-cr\u00e8me", "cafe-creme"},
      {"Hello, World!", "hello-world", "hello-world", "hello-world"},
      {"a -- b", "a-b", "a----b", "a-b"},
      {"  padded  ", "padded", "--padded--", "padded"},
      {"snake_case_name", "snake-case-name", "snake_case_name", "snake_case_name"},
      {"Version 2.0 (beta)", "version-2-0-beta", "version-20-beta", "version-20-beta"},
      {"100% done", "100-done", "100-done", "100-done"},
      {"C++ & Rust", "c-rust", "c--rust", "c-rust"},
      {"\u00dcber Gr\u00f6\u00dfe", "uber-grosse", "\u00fcber-gr\u00f6\u00dfe", "uber-groe"},
      {"\u4e2d\u6587 heading", "zhong-wen-heading", "\u4e2d\u6587-heading", "heading"},
      {"Party \U0001F389 time", "party-tada-time", "party--time", "party-time"},
      {"\U0001F600", "grinning", "", ""},
      {"x\u00b2 and \u00bd", "x2-and-1-2", "x-and-", "x2-and-12"},
      {"\u0416\u0443\u043a", "zhuk", "\u0436\u0443\u043a", ""},
      {"tab\there", "tab-here", "tabhere", "tab-here"},
  };
  for (const Case& c : cases) {
    // Names the heading in a failure message, since the three checks below share their lines
    // across all rows.
    SCOPED_TRACE(std::string(c.heading));
    EXPECT_EQ(style_slug(SlugStyle::Export, c.heading), c.exported);
    EXPECT_EQ(style_slug(SlugStyle::Github, c.heading), c.github);
    EXPECT_EQ(style_slug(SlugStyle::Mkdocs, c.heading), c.mkdocs);
  }
}

TEST(SlugStyles, RepeatedHeadingsAreNumberedAsTheGeneratorDoes) {
  // The order matters: "Notes-1" and "Notes_1" arrive after a repeated "Notes" may already have
  // taken that very slug, and the last two headings have no slug text at all.
  const std::vector<std::string_view> headings = {"Notes", "Notes", "Notes-1", "Notes",
                                                  "Notes_1", "Notes", "!!!", "???"};
  // Each call starts a fresh numbering, so slugs taken under one style cannot shift the numbers of
  // the next.
  const auto number = [&](SlugStyle style) {
    SlugNumbering numbering(style);
    std::vector<std::string> out;
    for (const std::string_view h : headings) out.push_back(numbering.next(h));
    return out;
  };
  // "Notes-1" finds notes-1 taken by the second "Notes" and gets a suffix of its own, notes-1-1;
  // the plain "Notes" count goes on to 2 and 3 regardless.
  EXPECT_EQ(number(SlugStyle::Github),
            (std::vector<std::string>{"notes", "notes-1", "notes-1-1", "notes-2", "notes_1",
                                      "notes-3", "", "-1"}));
  // A taken slug that already ends in "_" and a number has that number raised: "Notes_1" passes
  // notes_1 and notes_2 and lands on notes_3, so the last "Notes" must take notes_4. An empty slug
  // counts as taken, so even the first one is numbered.
  EXPECT_EQ(number(SlugStyle::Mkdocs),
            (std::vector<std::string>{"notes", "notes_1", "notes-1", "notes_2", "notes_3",
                                      "notes_4", "_1", "_2"}));
  // This style does not number: repeats share one anchor, and "Notes_1" meets "Notes-1" because
  // "_" also becomes "-".
  EXPECT_EQ(number(SlugStyle::Export),
            (std::vector<std::string>{"notes", "notes", "notes-1", "notes", "notes-1", "notes",
                                      "", ""}));
}

TEST(HeadingPaths, FindTheHeadingUnderItsParent) {
  const std::string note =
      "# Intro\n\n## Setup\n\none\n\n# Usage\n\n## Setup\n\ntwo\n\n### Deep\n\n# A#B\n\nhash\n"
      // A path's parts may be found under the second heading of a name
      // when the first holds none of the rest.
      "# Dup\n\n## Mid\n\nfirst mid\n\n# Dup\n\n## Mid\n\n### End\n\nlast\n";
  const MdEventList events = parse_markdown(note, NOTE_PARSER_OPTIONS);
  const std::vector<HeadingAnchor> headings = heading_anchors(events, SlugStyle::Github);
  // A path may skip levels ("Dup#End" passes over Mid) but must descend: the second Dup is a
  // sibling of the first, so "Dup#Dup" finds nothing. "A#B" is found as the full text of one
  // heading.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"Setup", "setup"},           {"Usage#Setup", "setup-1"}, {"usage # setup", "setup-1"},
      {"Intro#Setup", "setup"},     {"Usage#Setup#Deep", "deep"}, {"Intro#Deep", std::nullopt},
      {"A#B", "ab"},                {"Nowhere", std::nullopt},   {"Usage#Nowhere", std::nullopt},
      {"Dup#Mid", "mid"},           {"Dup#End", "end"},          {"Dup#Mid#End", "end"},
      {"Mid#End", "end"},           {"Dup#Dup", std::nullopt},   {"End#Dup", std::nullopt},
  };
  for (const auto& [section, anchor] : cases) {
    SCOPED_TRACE(std::string(section));
    const auto found = find_heading(headings, section);
    // Stops the test on a mismatch, so that the anchor read below is present whenever a heading
    // was found.
    ASSERT_EQ(found.has_value(), anchor.has_value());
    if (found) {
      EXPECT_EQ(headings[*found].anchor, *anchor);
    }
  }
  const auto cut = reduce_to_heading_path(events, "Usage#Setup");
  ASSERT_TRUE(cut);
  // The section keeps its deeper headings and ends before the next heading of the same or a higher
  // level, here "# A#B".
  EXPECT_EQ(*render_markdown(*cut, WRITER_STYLE), "## Setup\n\ntwo\n\n### Deep");
  // A single name is not a path and gives nothing here, although find_heading does resolve it.
  EXPECT_FALSE(reduce_to_heading_path(events, "Setup"));
  EXPECT_FALSE(reduce_to_heading_path(events, "Intro#Deep"));
  const auto deeper = reduce_to_heading_path(events, "Dup#Mid#End");
  ASSERT_TRUE(deeper);
  EXPECT_EQ(*render_markdown(*deeper, WRITER_STYLE), "### End\n\nlast");
}

TEST(SlugStyles, ThroughAnExport) {
  harness::TempDir dir;
  harness::write_tree(dir.path(),
                      {{"v/A.md",
                        "[[B#Euler's method]] [[B#Notes]] [[B#Usage#Notes]] [[B#A#B]] "
                        "[[B#Missing part]] [[#Top]]\n\n![[B#Usage#Notes]]\n\n# Top\n"},
                       {"v/B.md",
                        "# Euler's method\n\n# Intro\n\n## Notes\n\nfirst\n\n# Usage\n\n## Notes\n\n"
                        "second\n\n# A#B\n"},
                       {"out/", ""}});
  struct Case {
    SlugStyle style;
    std::string links;
  };
  // Only the anchors differ between the styles, never the link texts. "Missing part" matches no
  // heading in B.md and still gets the plain slug of its text.
  const Case cases[] = {
      {SlugStyle::Export,
       "[B > Euler's method](B.md#euler-s-method) [B > Notes](B.md#notes) "
       "[B > Usage#Notes](B.md#notes) [B > A#B](B.md#a-b) [B > Missing part](B.md#missing-part) "
       "[Top](A.md#top)"},
      {SlugStyle::Github,
       "[B > Euler's method](B.md#eulers-method) [B > Notes](B.md#notes) "
       "[B > Usage#Notes](B.md#notes-1) [B > A#B](B.md#ab) [B > Missing part](B.md#missing-part) "
       "[Top](A.md#top)"},
      {SlugStyle::Mkdocs,
       "[B > Euler's method](B.md#eulers-method) [B > Notes](B.md#notes) "
       "[B > Usage#Notes](B.md#notes_1) [B > A#B](B.md#ab) [B > Missing part](B.md#missing-part) "
       "[Top](A.md#top)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.style));
    // All three runs write to the same output directory. Each style expects a different first
    // line, so an A.md left over from the previous run would fail the comparison.
    Exporter exporter(dir / "v", dir / "out");
    LinkStyle style;
    style.slug_style = c.style;
    exporter.set_link_style(style);
    ASSERT_TRUE(exporter.run());
    const std::string a = harness::read_file(dir / "out/A.md").value_or("");
    EXPECT_EQ(a.substr(0, a.find('\n')), c.links);
    // The embed of the heading path is the second Notes section.
    EXPECT_NE(a.find("## Notes\n\nsecond"), std::string::npos) << a;
    // "first" stands only in the Notes section under Intro, so finding it would mean the embed
    // took the wrong section or too much of the note.
    EXPECT_EQ(a.find("first"), std::string::npos) << a;
  }
}

}  // namespace
}  // namespace tarnwick
