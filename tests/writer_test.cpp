// The writer's style, one row per behaviour: an event sequence and the exact
// text it is written as (no final line feed; the export adds that).
#include "markdown/writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/event_builders.hpp"

namespace tarnwick {
namespace {

using namespace build_events;
using A = ColumnAlignment;
using K = LinkKind;

struct Case {
  const char* name;
  Ev events;
  std::string expected;
};

std::string render(const Ev& events) {
  Result<std::string, WriterError> r = render_markdown(events, WRITER_STYLE);
  if (!r) return "<failure: " + r.error().message + ">";
  return *r;
}

TEST(Writer, WritesEachConstructInTheFixedStyle) {
  const Case cases[] = {
      // Blocks and the breaks between them.
      {"heading and paragraph",
       cat({heading(1, {t("Title")}),
            para({t("Hello "), em({t("world")}), soft(), t("next line")})}),
       "# Title\n\nHello *world*\nnext line"},
      {"quote between paragraphs",
       cat({para({t("a")}), quote({para({t("quote")})}), para({t("b")})}),
       "a\n\n > \n > quote\n\nb"},
      {"quote opening the note", quote({para({t("quote"), soft(), t("more")}), para({t("p2")})}),
       "\n > \n > quote\n > more\n > \n > p2"},
      {"callout", callout(CalloutKind::Warning, {para({t("Careful")})}),
       "\n > [!WARNING]\n > Careful"},
      {"callout note", callout(CalloutKind::Note, {para({t("n")})}), "\n > [!NOTE]\n > n"},
      {"callout caution", callout(CalloutKind::Caution, {para({t("c")})}), "\n > [!CAUTION]\n > c"},
      {"nested quotes", quote({quote({para({t("x")})})}), "\n > \n >  > \n >  > x"},
      {"hard break inside quote", quote({para({t("a"), hard(), t("b")})}), "\n > \n > a  \n > b"},
      // A line feed inside a paragraph's text (from «&#10;») is a character,
      // not a line end.
      {"line feed inside a text stays a character", quote({para({t("a\nb")})}),
       "\n > \n > a&#10;b"},
      {"line feed inside code gets the prefixes", quote({fenced("", {"a\nb\n"})}),
       "\n > \n > ````\n > a\n > b\n > ````"},
      {"html block inside quote", quote({html({"<div>\n", "</div>\n"})}),
       "\n > \n > <div>\n > </div>\n > "},

      // Lists.
      {"tight nested bullets",
       cat({bullets({item({t("a")}), item({t("b"), bullets({item({t("c")})})})}),
            para({t("after")})}),
       "* a\n* b\n  * c\n\nafter"},
      {"ordered items all show the start", ordered(3, {item({t("x")}), item({t("y")})}),
       "3. x\n3. y"},
      {"ordered item prefix is as wide as its marker",
       ordered(10, {item({t("x"), bullets({item({t("y")})})})}), "10. x\n    * y"},
      {"widest ordered marker",
       ordered(18446744073709551615ULL, {item({t("x"), bullets({item({t("y")})})})}),
       "18446744073709551615. x\n" + std::string(22, ' ') + "* y"},
      {"loose list", bullets({item({para({t("a")})}), item({para({t("b")}), para({t("b2")})})}),
       "* a\n\n* b\n  \n  b2"},
      {"task items", bullets({item({task(false), t("first")}), item({task(true), t("second")})}),
       "* [ ] first\n* [x] second"},
      {"soft break inside item", bullets({item({t("a"), soft(), t("b")})}), "* a\n  b"},
      {"quote inside item", bullets({item({t("a"), quote({para({t("q")})})})}),
       "* a\n   > \n   > q"},
      {"fenced code inside item", bullets({item({para({t("a")}), fenced("sh", {"x\n", "y\n"})})}),
       "* a\n  \n  ````sh\n  x\n  y\n  ````"},
      {"empty list", bullets({}), ""},

      // Code blocks.
      {"fenced code between paragraphs",
       cat({para({t("p")}), fenced("ini", {"let x = 1;\nlet y;\n"}), para({t("q")})}),
       "p\n\n````ini\nlet x = 1;\nlet y;\n````\n\nq"},
      {"fenced code alone without final line feed", fenced("", {"code"}), "\n````\ncode\n````"},
      {"indented code between paragraphs",
       cat({para({t("p")}), indented({"a\n", "b\n"}), para({t("q")})}),
       "p\n\n    a\n    b\n    \n\nq"},
      {"indented code opening the note", indented({"x\n"}), "\n    x\n    "},
      {"code text is never escaped", fenced("", {"# [x] *y* |z|\n"}),
       "\n````\n# [x] *y* |z|\n````"},
      // A code line of four backticks must not close the block: the fences
      // grow to one more than the longest run in the code.
      {"four backticks in code lengthen the fences", fenced("", {"````\n"}),
       "\n`````\n````\n`````"},
      {"a longer run inside a line", fenced("", {"a `````` b\n"}),
       "\n```````\na `````` b\n```````"},
      {"three backticks keep four", fenced("js", {"```\n"}), "\n````js\n```\n````"},
      // A backtick in the info string (possible after a tilde fence) would
      // make a backtick fence line plain text: such a block gets tildes.
      {"backtick in the info string takes a tilde fence", fenced("a`b", {"x\n"}),
       "\n~~~~a`b\nx\n~~~~"},
      {"tilde fence lengthened by a run of tildes", fenced("`", {"~~~~~\n"}),
       "\n~~~~~~`\n~~~~~\n~~~~~~"},
      {"a run split over two texts counts whole", fenced("", {"``", "``\n"}),
       "\n`````\n````\n`````"},
      {"longer fences inside a quote", quote({fenced("", {"`````\n"})}),
       "\n > \n > ``````\n > `````\n > ``````"},

      // HTML, breaks, rules, math, footnotes.
      {"html block between paragraphs",
       cat({para({t("p")}), html({"<div>\n", "</div>\n"}), para({t("q")})}),
       "p\n\n<div>\n</div>\n\nq"},
      {"thematic break", cat({para({t("p")}), rule(), para({t("q")})}), "p\n\n---\n\nq"},
      {"thematic break opening the note", cat({rule(), para({t("x")})}), "---\n\nx"},
      {"hard break", para({t("a"), hard(), t("b")}), "a  \nb"},
      {"math", para({math("x^2"), t(" and "), math_display("y")}), "$x^2$ and $$y$$"},
      {"math lines get the container prefixes and keep their indentation",
       cat({bullets({item({math_display("\n  a\n")})}), quote({para({math("x\n\ty")})})}),
       "* $$\n    a\n  $$\n\n > \n > $x\n > \ty$"},
      {"raw html", para({t("a "), raw("<b>"), t("b"), raw("</b>")}), "a <b>b</b>"},
      {"strong and strikethrough", para({strong({t("s")}), strike({t("d")})}), "**s**~~d~~"},
      {"footnote",
       cat({para({t("see"), fnref("1")}),
            footnote("1", {para({t("note one")}), para({t("more")})})}),
       "see[^1]\n\n[^1]: note one\n    \n    more"},

      // Tables.
      {"table with every alignment",
       cat({table({A::Left, A::Center, A::Right, A::Unaligned},
                  {cell({t("Name")}), cell({t("x")}), cell({t("y")}), cell({})},
                  {row({cell({t("a|b")}), cell({}), cell({}), cell({})})}),
            para({t("after")})}),
       "|Name|x|y||\n|:---|:-:|-:|-|\n|a\\|b||||\n\nafter"},
      {"code span in a cell", table({A::Unaligned}, {cell({t("h")})}, {row({cell({code("p|q")})})}),
       "|h|\n|-|\n|`p\\|q`|"},
      {"a lone bar gets one backslash", table({A::Unaligned}, {cell({t("|")})}, {}), "|\\||\n|-|"},
      // The reader drops the backslash of "\|" everywhere in a cell, so every
      // bar inside a cell is written with one.
      {"bars in math, raw HTML, destinations and titles in a cell",
       table({A::Unaligned}, {cell({t("h")})},
             {row({cell({math("|x|"), raw("<b title=\"|\">"),
                         link(K::InlineLink, "u|v", "a|b", "", {t("t")})})})}),
       "|h|\n|-|\n|$\\|x\\|$<b title=\"\\|\">[t](u\\|v \"a\\|b\")|"},
      {"widths count code points",
       table({A::Unaligned, A::Left}, {cell({t("Größe")}), cell({t("é")})}, {}),
       "|Größe|é|\n|-----|:-|"},
      {"a code span counts with its backticks", table({A::Center}, {cell({code("ab")})}, {}),
       "|`ab`|\n|:--:|"},
      {"delimiters only where an alignment exists",
       table({A::Left}, {cell({t("a")}), cell({t("b")})}, {}), "|a|b|\n|:-|"},
      {"bars outside tables stay", para({t("a|b")}), "a|b"},

      // Links and images.
      {"inline link with bracketed destination and title",
       para({link(K::InlineLink, "my file.md", "T\"q", "", {t("site")})}),
       "[site](<my file.md> \"T\\\"q\")"},
      {"reference kinds gather definitions",
       para({link(K::FullReference, "r.md", "", "Ref", {t("ref")}), t(" "),
             link(K::CollapsedReference, "c.md", "", "", {t("C")}), t(" "),
             link(K::ShortcutReference, "s.md", "tt", "", {t("S")})}),
       "[ref][Ref] [C][] [S]\n\n[Ref]: r.md\n[C]: c.md\n[S]: s.md \"tt\""},
      {"a repeated definition is written once",
       para({link(K::FullReference, "u", "", "r", {t("a")}),
             link(K::FullReference, "u", "", "r", {t("b")})}),
       "[a][r][b][r]\n\n[r]: u"},
      // The reader takes the first definition of a label, so a second link
      // under the same label but elsewhere is written inline.
      {"same label, other destination: the second is inline",
       para({link(K::FullReference, "u", "", "r", {t("a")}),
             link(K::FullReference, "v", "", "r", {t("b")})}),
       "[a][r][b](v)\n\n[r]: u"},
      {"labels match after case folding", para({link(K::FullReference, "u", "", "R", {t("a")}),
                                                link(K::FullReference, "u", "", "r", {t("b")})}),
       "[a][R][b][r]\n\n[R]: u\n[r]: u"},
      {"collapsed label is the written text",
       para({link(K::CollapsedReference, "c.md", "", "", {em({t("C")}), code("x")})}),
       "[*C*`x`][]\n\n[*C*`x`]: c.md"},
      {"shortcut label keeps the escapes of its text",
       para({link(K::ShortcutReference, "s.md", "", "", {t("a"), t("*"), t("]")})}),
       "[a\\*\\]]\n\n[a\\*\\]]: s.md"},
      {"a text that cannot be a label is written inline",
       para({link(K::ShortcutReference, "s.md", "", "", {t(" ")})}), "[ ](s.md)"},
      {"empty destination of a definition in brackets",
       para({link(K::ShortcutReference, "", "", "", {t("e")})}), "[e]\n\n[e]: <>"},
      {"definition title and destination",
       para({link(K::FullReference, "d", "say \"hi\" \\", "L", {t("x")}), t(" "),
             link(K::ShortcutReference, "my doc.md", "", "", {t("D")})}),
       "[x][L] [D]\n\n[L]: d \"say \\\"hi\\\" \\\\\"\n[D]: <my doc.md>"},
      {"destination parentheses",
       para({inline_link("a(b)c", {t("1")}), t(" "), inline_link("a(b", {t("2")}), t(" "),
             inline_link("((((x))))", {t("3")}), t(" "), inline_link("", {t("4")})}),
       "[1](a(b)c) [2](<a(b>) [3](<((((x))))>) [4]()"},
      {"autolinks",
       para({link(K::UriAutolink, "https://x.org", "", "", {t("https://x.org")}), t(" "),
             link(K::EmailAutolink, "a@b.org", "", "", {t("a@b.org")})}),
       "<https://x.org> <a@b.org>"},
      {"image with title", para({image(K::InlineLink, "p.png", "a \\ b", "", {t("alt")})}),
       "![alt](p.png \"a \\\\ b\")"},
      {"image shortcut reference", para({image(K::ShortcutReference, "p.png", "", "", {t("pic")})}),
       "![pic]\n\n[pic]: p.png"},
      {"image of an autolink kind is written inline",
       para({image(K::UriAutolink, "https://x.org/p.png", "", "", {t("p")})}),
       "![p](https://x.org/p.png)"},

      // Escaping.
      {"first character of each text",
       para({t("a "), t("["), t("b"), t("]"), t(" c "), t("_"), t("x")}), "a \\[b\\] c \\_x"},
      {"every character of the start set",
       para({t("#"), t("\\"), t("_"), t("*"), t("<"), t(">"), t("`"), t("|"), t("["), t("]")}),
       "\\#\\\\\\_\\*\\<\\>\\`\\|\\[\\]"},
      {"other punctuation stays", para({t("!"), t("&"), t("$"), t("~"), t("-")}), "!&$~-"},
      {"space at paragraph start", para({t(" lead")}), "&#32;lead"},
      {"tab at item start", bullets({item({t("\tx")})}), "* &#9;x"},
      {"space later in the paragraph stays", para({t("a"), t(" b")}), "a b"},
      {"heading ending in a number sign", heading(2, {t("C#")}), "## C\\#"},
      {"a lone number sign in a heading", heading(1, {t("#")}), "# \\#"},
      {"bang before a link", para({t("Wow!"), inline_link("u", {t("l")})}), "Wow\\![l](u)"},
      {"bang before an image", para({t("!"), image(K::InlineLink, "p.png", "", "", {t("a")})}),
       "\\!![a](p.png)"},
      {"bang before a footnote reference",
       cat({para({t("Hey!"), fnref("n")}), footnote("n", {para({t("x")})})}),
       "Hey\\![^n]\n\n[^n]: x"},
      {"bang elsewhere stays", para({t("Wow!"), t("x")}), "Wow!x"},

      // Code spans.
      {"code span with an inner backtick", para({code("a`b")}), "``a`b``"},
      {"code span starting with a backtick", para({code("`x")}), "`` `x ``"},
      {"code span of spaces", para({code("  ")}), "`  `"},
      {"code span with spaces on both ends", para({code(" y ")}), "`  y  `"},
      {"empty code span", para({code("")}), "``"},

      // Block content inside a paragraph, as an embed leaves it.
      {"heading inside a paragraph", para({t("see "), heading(2, {t("Intro")}), para({t("body")})}),
       "see ## Intro\n\nbody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.events), c.expected);
  }
}

TEST(Writer, RejectsBadlyNestedHeadingsLinksAndImages) {
  const MdElement link_start = MdElement::link(LinkKind::InlineLink, MdText(), MdText(), MdText());
  const MdElement image_start =
      MdElement::image(LinkKind::InlineLink, MdText(), MdText(), MdText());
  struct Failure {
    const char* name;
    Ev events;
    const char* message;
  };
  const Failure cases[] = {
      {"heading inside heading",
       {start(MdElement::heading(1)), MdEvent::text_event(MdText::borrowed("a")),
        start(MdElement::heading(2))},
       "a heading starts inside another heading (event 2 of 3, counting from 0)"},
      {"heading end without start",
       {end(MdElementKind::Heading)},
       "a heading ends while no heading is open (event 0 of 1, counting from 0)"},
      {"link end without start",
       {start(MdElement::of(MdElementKind::Paragraph)), end(MdElementKind::Link)},
       "a link ends while no link is open (event 1 of 2, counting from 0)"},
      {"image end without start",
       {end(MdElementKind::Image)},
       "an image ends while no image is open (event 0 of 1, counting from 0)"},
      {"image end while only a link is open",
       {start(link_start), end(MdElementKind::Image)},
       "an image ends while no image is open (event 1 of 2, counting from 0)"},
      {"link end while only an image is open",
       {start(image_start), end(MdElementKind::Link)},
       "a link ends while no link is open (event 1 of 2, counting from 0)"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string, WriterError> r = render_markdown(c.events, WRITER_STYLE);
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_EQ(r.error().message, c.message);
  }
}

// Other lists that are not well nested are written by the same rules.
TEST(Writer, WritesOtherIllNestedListsWithoutComplaint) {
  const Case cases[] = {
      {"quote end without start",
       {end(MdElementKind::BlockQuote), MdEvent::text_event(MdText::borrowed("x"))},
       "\n\nx"},
      {"item end without start", {end(MdElementKind::ListItem), end(MdElementKind::List)}, ""},
      {"item outside a list", cat({item({t("x")})}), "x"},
      {"code end without start", {end(MdElementKind::CodeBlock)}, ""},
      {"cell end without start", {end(MdElementKind::TableCell), end(MdElementKind::Table)}, ""},
      {"unclosed containers",
       {start(MdElement::block_quote(std::nullopt)), start(MdElement::of(MdElementKind::Paragraph)),
        MdEvent::text_event(MdText::borrowed("q"))},
       "\n > \n > q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.events), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

using namespace build_events;

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The writer keeps its state in stacks, not in recursion, and recognises a
// repeated definition without comparing it with every earlier one: very deep
// and very long lists are written whole.
TEST(Writer, WritesVeryDeepAndVeryLongListsWhole) {
  // Every level repeats the prefixes of the levels around it, so the text
  // grows with the square of the depth; 2000 levels are some 6 MB.
  constexpr std::size_t DEPTH = 2000;
  Ev deep;
  for (std::size_t i = 0; i < DEPTH; ++i)
    deep.push_back(start(MdElement::block_quote(std::nullopt)));
  Ev body = para({t("x")});
  deep.insert(deep.end(), body.begin(), body.end());
  for (std::size_t i = 0; i < DEPTH; ++i) {
    deep.push_back(MdEvent::end_of(MdElement::block_quote(std::nullopt).end()));
  }
  Result<std::string, WriterError> written = render_markdown(deep, WRITER_STYLE);
  ASSERT_TRUE(written.has_value());
  std::string last_line;
  for (std::size_t i = 0; i < DEPTH; ++i) last_line += " > ";
  last_line += "x";
  EXPECT_TRUE(written->ends_with("\n" + last_line));

  constexpr std::size_t LINKS = 50000;
  Ev links{start(MdElement::of(MdElementKind::Paragraph))};
  for (std::size_t i = 0; i < LINKS; ++i) {
    Ev l = link(LinkKind::FullReference, i % 2 ? "u" : "v", "", "r", {t("a")});
    links.insert(links.end(), l.begin(), l.end());
  }
  links.push_back(end(MdElementKind::Paragraph));
  written = render_markdown(links, WRITER_STYLE);
  ASSERT_TRUE(written.has_value());
  // The first definition of "r" is v; the links to u are written inline.
  EXPECT_EQ(count_of(*written, "[a][r]"), LINKS / 2);
  EXPECT_EQ(count_of(*written, "[a](u)"), LINKS / 2);
  EXPECT_TRUE(written->ends_with("[a](u)\n\n[r]: v"));
}

}  // namespace
}  // namespace tarnwick
