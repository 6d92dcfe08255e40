// The inline phase on its own: where texts are cut, which texts are
// borrowed and which owned, and the note extensions (strikethrough, math,
// footnote references), driven through parse_inlines with the lines of one
// paragraph. Expected streams are written as dumped events, built with the
// small helpers below so that one row fits a line or two.
#include "markdown/inlines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/entities.hpp"
#include "markdown/event_dump.hpp"
#include "support/event_invariants.hpp"

namespace tarnwick::md {
namespace {

using Dump = std::vector<std::string>;

std::string T(std::string_view s) { return dump_event(MdEvent::text_event(MdText::borrowed(s))); }
std::string O(std::string_view s) { return dump_event(MdEvent::text_event(MdText::owned(s))); }
std::string Start(MdElementKind kind) { return dump_event(MdEvent::start_of(MdElement::of(kind))); }
std::string End(MdElementKind kind) {
  return dump_event(MdEvent::end_of(MdElement::of(kind).end()));
}
std::string Code(std::string_view s) {
  return dump_event(MdEvent::with_text(MdEventKind::CodeSpan, MdText::borrowed(s)));
}
std::string MathInline(std::string_view s) {
  return dump_event(MdEvent::with_text(MdEventKind::MathInline, MdText::borrowed(s)));
}
std::string MathDisplay(std::string_view s) {
  return dump_event(MdEvent::with_text(MdEventKind::MathDisplay, MdText::borrowed(s)));
}
std::string Html(std::string_view s) {
  return dump_event(MdEvent::with_text(MdEventKind::RawHtml, MdText::borrowed(s)));
}
std::string Footnote(std::string_view label) {
  return dump_event(MdEvent::footnote_ref(MdText::borrowed(label)));
}
std::string Soft() { return dump_event(MdEvent::plain(MdEventKind::SoftLineBreak)); }
std::string Hard() { return dump_event(MdEvent::plain(MdEventKind::HardLineBreak)); }
std::string LinkStart(LinkKind kind, std::string_view dest, std::string_view title = "",
                      std::string_view ref = "") {
  return dump_event(MdEvent::start_of(MdElement::link(
      kind, MdText::borrowed(dest), MdText::borrowed(title), MdText::borrowed(ref))));
}
std::string ImageStart(LinkKind kind, std::string_view dest, std::string_view title = "",
                       std::string_view ref = "") {
  return dump_event(MdEvent::start_of(MdElement::image(
      kind, MdText::borrowed(dest), MdText::borrowed(title), MdText::borrowed(ref))));
}
const std::string EM = Start(MdElementKind::Emphasis);
const std::string EM_END = End(MdElementKind::Emphasis);
const std::string STRONG = Start(MdElementKind::StrongEmphasis);
const std::string STRONG_END = End(MdElementKind::StrongEmphasis);
const std::string STRIKE = Start(MdElementKind::Strikethrough);
const std::string STRIKE_END = End(MdElementKind::Strikethrough);
const std::string LINK_END = End(MdElementKind::Link);
const std::string IMAGE_END = End(MdElementKind::Image);

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      return lines;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

struct Env {
  std::string_view definitions;  // link reference definitions, one paragraph
  std::unordered_set<std::string> footnotes;
  bool table_cell = false;
  bool wiki_references = false;  // the note conversion's switch
};

std::string joined(const Dump& dump) {
  std::string out;
  for (const std::string& line : dump) out += line + "\n";
  return out;
}

Dump dumped(const MdEventList& events) {
  Dump out;
  for (const MdEvent& e : events) out.push_back(dump_event(e));
  return out;
}

// Parses `markdown` (lines separated by "\n") as one paragraph's inline
// content. The definitions, when there are any, are read first from the same
// buffer, so that every borrowed text must point into `source`.
struct Parsed {
  std::string source;
  MdEventList events;
};

Parsed parse(std::string_view markdown, const Env& env) {
  Parsed parsed;
  const std::size_t offset = env.definitions.empty() ? 0 : env.definitions.size() + 1;
  parsed.source = env.definitions.empty()
                      ? std::string(markdown)
                      : std::string(env.definitions) + "\n" + std::string(markdown);
  const std::string_view all(parsed.source);
  ReferenceMap references;
  if (!env.definitions.empty()) {
    const std::vector<std::string_view> lines = split_lines(all.substr(0, env.definitions.size()));
    EXPECT_EQ(parse_reference_definitions(lines, references), lines.size());
  }
  const std::vector<std::string_view> lines = split_lines(all.substr(offset));
  ParserOptions options = NOTE_PARSER_OPTIONS;
  options.wiki_references = env.wiki_references;
  InlineEnv inline_env{options, references, env.footnotes, env.table_cell};
  parse_inlines(lines, inline_env, parsed.events);
  return parsed;
}

struct Case {
  std::string_view markdown;
  Dump expected;
};

void check_cases(const std::vector<Case>& cases, const Env& env = Env()) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.markdown));
    const Parsed parsed = parse(c.markdown, env);
    EXPECT_EQ(joined(dumped(parsed.events)), joined(c.expected));
    EXPECT_EQ(testing::check_event_invariants(parsed.source, parsed.events), "");
  }
}

TEST(InlineBoundaries, CandidatesAreTextsOfTheirOwn) {
  check_cases({
      {"[[Note]]", {T("["), T("["), T("Note"), T("]"), T("]")}},
      {"![[Picture.png]]", {T("!["), T("["), T("Picture.png"), T("]"), T("]")}},
      {"see [[A|b]] now", {T("see "), T("["), T("["), T("A|b"), T("]"), T("]"), T(" now")}},
      {"a!b!![c", {T("a!b!"), T("!["), T("c")}},
      {"a<b", {T("a"), T("<"), T("b")}},
      {"a <\\b", {T("a <\\b")}},
      {"a <\\*b", {T("a <"), T("*b")}},
      {"a ``b", {T("a "), T("``"), T("b")}},
      {"`a``", {T("`"), T("a"), T("``")}},
      {"snake_case", {T("snake_case")}},
      {"_start", {T("_"), T("start")}},
      {"x_(y)_", {T("x"), T("_"), T("(y)"), T("_")}},
      {"a * b", {T("a * b")}},
      {"a*b", {T("a"), T("*"), T("b")}},
      {"**a", {T("*"), T("*"), T("a")}},
      {"a $ b", {T("a "), T("$"), T(" b")}},
      {"a | b|c", {T("a | b|c")}},
      {"[[My *Note*]]", {T("["), T("["), T("My "), EM, T("Note"), EM_END, T("]"), T("]")}},
      {"[[a]](u)", {LinkStart(LinkKind::InlineLink, "u"), T("["), T("a"), T("]"), LINK_END}},
  });
}

TEST(InlineBoundaries, EscapesStartANewText) {
  check_cases({
      {"a \\[b", {T("a "), T("[b")}},
      {"\\[[Note]]", {T("["), T("["), T("Note"), T("]"), T("]")}},
      {"\\![[a]]", {T("!"), T("["), T("["), T("a"), T("]"), T("]")}},
      {"[[a\\]b]]", {T("["), T("["), T("a"), T("]b"), T("]"), T("]")}},
      {"\\**a*", {T("*"), EM, T("a"), EM_END}},
      {"a\\b", {T("a\\b")}},
      {"a\\\xC2\xAB"
       "b",
       {T("a\\\xC2\xAB"
          "b")}},
      {"a\\\\b", {T("a"), T("\\b")}},
      {"a \\| b", {T("a "), T("| b")}},
      {"x\\$y", {T("x"), T("$y")}},
      // An escaped backtick stands alone; the run after it may open a span.
      {"a\\`b", {T("a"), T("`"), T("b")}},
      {"\\``a`", {T("`"), Code("a")}},
      {"`a\\`", {Code("a\\")}},
  });
}

TEST(InlineBoundaries, CharacterReferences) {
  check_cases({
      {"x &amp; y", {T("x "), T("&"), T(" y")}},
      {"&lbrack;&lbrack;Note&rbrack;&rbrack;", {T("["), T("["), T("Note"), T("]"), T("]")}},
      {"&#91;&#91;Note&#93;&#93;", {O("["), O("["), T("Note"), O("]"), O("]")}},
      {"&#x5b;&#X5D;", {O("["), O("]")}},
      {"&#0;", {O("\xEF\xBF\xBD")}},
      {"&#xD800;", {O("\xEF\xBF\xBD")}},
      {"&#x110000;", {O("\xEF\xBF\xBD")}},
      {"&#1234567;", {O("\xEF\xBF\xBD")}},
      {"&#; &#x; &#12345678; &#x1234567;", {T("&#; &#x; &#12345678; &#x1234567;")}},
      {"AT&T &bogus; &amp x &Amp;", {T("AT&T &bogus; &amp x &Amp;")}},
      {"&ngE;", {T("\xE2\x89\xA7\xCC\xB8")}},
      {"a&#10;b", {T("a"), O("\n"), T("b")}},
  });
}

TEST(InlineBoundaries, LineEnds) {
  check_cases({
      {"a \nb", {T("a"), Soft(), T("b")}},
      {"a\t\nb", {T("a"), Soft(), T("b")}},
      {"a\t\t\nb", {T("a"), Soft(), T("b")}},
      {"a  \nb", {T("a"), Hard(), T("b")}},
      {"a \t \nb", {T("a"), Soft(), T("b")}},
      {"a\\\nb", {T("a"), Hard(), T("b")}},
      {"a \\\nb", {T("a "), Hard(), T("b")}},
      {"a\\\\\nb", {T("a"), T("\\"), Soft(), T("b")}},
      {"a\\", {T("a\\")}},
      {"a  ", {T("a")}},
      {"*a*  \nb", {EM, T("a"), EM_END, Hard(), T("b")}},
      {"`a`  \n   b", {Code("a"), Hard(), T("b")}},
      {"[[a\nb]]", {T("["), T("["), T("a"), Soft(), T("b"), T("]"), T("]")}},
      {"`a\nb`", {Code("a b")}},
      {"$a\nb$", {MathInline("a\nb")}},
      {"<a\nb='c'>", {Html("<a\nb='c'>")}},
  });
}

TEST(InlineEmphasis, DelimiterRuns) {
  check_cases({
      {"*a*", {EM, T("a"), EM_END}},
      {"**a**", {STRONG, T("a"), STRONG_END}},
      {"***a***", {EM, STRONG, T("a"), STRONG_END, EM_END}},
      {"_a_b", {T("_"), T("a_b")}},
      {"a_b_", {T("a_b"), T("_")}},
      {"*a **b***", {EM, T("a "), STRONG, T("b"), STRONG_END, EM_END}},
      // The rule of three: "*a**b*" is one emphasis around "a**b".
      {"*a**b*", {EM, T("a"), T("*"), T("*"), T("b"), EM_END}},
      {"**a*", {T("*"), EM, T("a"), EM_END}},
      {"*[a*](u)", {T("*"), LinkStart(LinkKind::InlineLink, "u"), T("a"), T("*"), LINK_END}},
      {"*a `*`*", {EM, T("a "), Code("*"), EM_END}},
      {"\xC2\xAB*a*\xC2\xBB", {T("\xC2\xAB"), EM, T("a"), EM_END, T("\xC2\xBB")}},
      {"a\xE3\x80\x80*b*", {T("a\xE3\x80\x80"), EM, T("b"), EM_END}},
  });
}

TEST(InlineStrikethrough, TildeRuns) {
  check_cases({
      {"~a~", {STRIKE, T("a"), STRIKE_END}},
      {"~~a~~", {STRIKE, T("a"), STRIKE_END}},
      {"~a~~", {T("~"), T("a"), T("~"), T("~")}},
      {"x ~~~a~~~ y", {T("x ~~~a~~~ y")}},
      {"~~a~~~", {T("~"), T("~"), T("a~~~")}},
      {"a~~b~~c", {T("a"), STRIKE, T("b"), STRIKE_END, T("c")}},
      {"~~ a~~", {T("~~ a"), T("~"), T("~")}},
      {"~~a ~~", {T("~"), T("~"), T("a ~~")}},
      {"~~(a)~~b", {T("~"), T("~"), T("(a)"), T("~"), T("~"), T("b")}},
      {"a~~ b~~", {T("a"), T("~"), T("~"), T(" b"), T("~"), T("~")}},
      {"~~a *b~~ c*", {STRIKE, T("a "), T("*"), T("b"), STRIKE_END, T(" c"), T("*")}},
      {"\\~~a~~", {T("~"), T("~"), T("a"), T("~"), T("~")}},
      {"a~b~c", {T("a~b~c")}},
      {"~a~b", {T("~"), T("a~b")}},
      {"x~~(a)~~", {T("x"), STRIKE, T("(a)"), STRIKE_END}},
      {"x~~.a~~", {T("x"), STRIKE, T(".a"), STRIKE_END}},
      {"~~a~ b~~", {STRIKE, T("a"), T("~"), T(" b"), STRIKE_END}},
  });
}

TEST(InlineMath, DollarDelimiters) {
  check_cases({
      {"$x$", {MathInline("x")}},
      {"a $$x$$ b", {T("a "), MathDisplay("x"), T(" b")}},
      {"a\n$$\nx\n$$\nb", {T("a"), Soft(), MathDisplay("\nx\n"), Soft(), T("b")}},
      {"$x", {T("$"), T("x")}},
      {"a $ x$ b", {T("a "), T("$"), T(" x"), T("$"), T(" b")}},
      {"a $x $ b", {T("a "), T("$"), T("x "), T("$"), T(" b")}},
      {"\\$x$", {T("$x"), T("$")}},
      {"$a*b*c_d_$", {MathInline("a*b*c_d_")}},
      {"$[[N]]$", {MathInline("[[N]]")}},
      {"$5 and $6", {T("$"), T("5 and "), T("$"), T("6")}},
      {"a $$ b", {T("a "), T("$"), T("$"), T(" b")}},
      {"$a{$}b$", {MathInline("a{$}b")}},
      {"`$`$x$", {Code("$"), MathInline("x")}},
      {"$`$`", {MathInline("`"), T("`")}},
  });
}

TEST(InlineMath, PairsNeedBalancedBraces) {
  check_cases({
      {"${a$}$", {MathInline("{a$}")}},
      {"$a}{b$", {T("$"), T("a}{b"), T("$")}},
      {"$a\\}$", {MathInline("a\\}")}},
      {"}$x$", {T("}"), MathInline("x")}},
      {"{{{$x$", {T("{{{"), MathInline("x")}},
      {"$a}$b{$c$", {T("$"), T("a}"), T("$"), T("b{"), MathInline("c")}},
      {"$a\n}b$", {T("$"), T("a"), Soft(), T("}b"), T("$")}},
  });
}

TEST(InlineFootnotes, OnlyDefinedLabelsAreReferences) {
  Env env;
  env.footnotes = {"1", "x", "long note"};
  check_cases(
      {
          {"a[^1]", {T("a"), Footnote("1")}},
          {"a[^X]", {T("a"), Footnote("X")}},
          {"a[^Long  Note]", {T("a"), Footnote("Long  Note")}},
          {"a[^2]", {T("a"), T("["), T("^2"), T("]")}},
          {"[[^1]]", {T("["), Footnote("1"), T("]")}},
          {"[see [^1]](u)", {T("["), T("see "), Footnote("1"), T("]"), T("(u)")}},
          {"![see [^1]](u)", {T("!["), T("see "), Footnote("1"), T("]"), T("(u)")}},
          {"![^1]", {T("!"), Footnote("1")}},
          {"![^1](u)", {ImageStart(LinkKind::InlineLink, "u"), T("^1"), IMAGE_END}},
          {"[^1](u)", {LinkStart(LinkKind::InlineLink, "u"), T("^1"), LINK_END}},
          // A reference takes its own brackets only.
          {"x[^1][^x]", {T("x"), Footnote("1"), Footnote("x")}},
          {"b[^1][]c", {T("b"), Footnote("1"), T("["), T("]"), T("c")}},
          {"[^1][^2]", {Footnote("1"), T("["), T("^2"), T("]")}},
          {"[^1][x]", {Footnote("1"), T("["), T("x"), T("]")}},
      },
      env);
  // A full reference to a defined link label stays a link.
  Env links = env;
  links.definitions = "[note]: /n";
  check_cases(
      {{"[^1][note]", {LinkStart(LinkKind::FullReference, "/n", "", "note"), T("^1"), LINK_END}}},
      links);
  // Without definitions nothing is a footnote reference.
  check_cases({{"a[^1]", {T("a"), T("["), T("^1"), T("]")}}});
}

// With the conversion's switch, «[[text]]» and «![[text]]» are the
// brackets and the text up to the first «]]», as written, binding like a
// code span; without it they are read like any other brackets.
TEST(InlineWikiReferences, TextAsWrittenUpToTheFirstClose) {
  const auto wiki = [](std::string_view text, std::string_view opener = "[") {
    return Dump{T(opener), T("["), T(text), T("]"), T("]")};
  };
  const auto then = [](Dump dump, const Dump& more) {
    dump.insert(dump.end(), more.begin(), more.end());
    return dump;
  };
  Env env;
  env.wiki_references = true;
  env.footnotes = {"1"};
  env.definitions = "[Note]: /n";
  check_cases(
      {
          {"[[Note]]", wiki("Note")},
          {"![[Pic.png|x]]", wiki("Pic.png|x", "![")},
          {"[[a_b_c]]", wiki("a_b_c")},
          {"[[My *Note*]]", wiki("My *Note*")},
          {"[[F#hasTag|`hasTag`]]", wiki("F#hasTag|`hasTag`")},
          {"[[N|$x$]]", wiki("N|$x$")},
          {"[[a &amp; b]]", wiki("a &amp; b")},
          {"[[a\\]b]]", wiki("a\\]b")},
          {"[[<b>]]", wiki("<b>")},
          {"[[[Note]]]", then(wiki("[Note"), {T("]")})},
          {"[[A][[B]]", wiki("A][[B")},
          {"[[a]]b]]", then(wiki("a"), {T("b"), T("]"), T("]")})},
          // Its brackets take part in nothing else.
          // (And «[Note]» is a defined label, so without the switch the
          // first row would hold a link.)
          {"[[X|EDT]](.edata)", then(wiki("X|EDT"), {T("(.edata)")})},
          {"[x [[A]] y](u)",
           then(then({LinkStart(LinkKind::InlineLink, "u"), T("x ")}, wiki("A")),
                {T(" y"), LINK_END})},
          {"*[[a*]] b*", then(then({EM}, wiki("a*")), {T(" b"), EM_END})},
          {"x [[a`]] `b`", then(then({T("x ")}, wiki("a`")), {T(" "), Code("b")})},
          // What begins before it takes it.
          {"`[[a]]`", {Code("[[a]]")}},
          {"`a [[b` c]]", {Code("a [[b"), T(" c"), T("]"), T("]")}},
          {"$[[a]]$", {MathInline("[[a]]")}},
          {"<a title=\"[[b]]\">", {Html("<a title=\"[[b]]\">")}},
          {"[[^1]]", {T("["), Footnote("1"), T("]")}},
          // Not a reference: empty, across a line end, never closed.
          {"[[]]", {T("["), T("["), T("]"), T("]")}},
          {"[[a\nb]]", {T("["), T("["), T("a"), Soft(), T("b"), T("]"), T("]")}},
          {"[[a", {T("["), T("["), T("a")}},
      },
      env);
  // In a table cell "\|" is a "|" of the text.
  Env cell = env;
  cell.table_cell = true;
  check_cases({{"[[A\\|b]]", {T("["), T("["), O("A|b"), T("]"), T("]")}}}, cell);
  // Without the switch the text is parsed like any other.
  check_cases({{"[[My *Note*]]",
                {T("["), T("["), T("My "), EM, T("Note"), EM_END, T("]"), T("]")}}});
}

TEST(InlineLinks, InlineAndReferenceForms) {
  Env env;
  env.definitions = "[note]: /n \"T\"\n[Foo Bar]: /fb\n[ref\\[]: /r";
  check_cases(
      {
          {"[a](u \"t\")", {LinkStart(LinkKind::InlineLink, "u", "t"), T("a"), LINK_END}},
          {"[a](<b c> 't')", {LinkStart(LinkKind::InlineLink, "b c", "t"), T("a"), LINK_END}},
          {"[a]( u\n  (t) )", {LinkStart(LinkKind::InlineLink, "u", "t"), T("a"), LINK_END}},
          {"[a](b\\*c&amp;d)", {LinkStart(LinkKind::InlineLink, "b*c&d"), T("a"), LINK_END}},
          {"[a](b(c)d)", {LinkStart(LinkKind::InlineLink, "b(c)d"), T("a"), LINK_END}},
          {"[a]()", {LinkStart(LinkKind::InlineLink, ""), T("a"), LINK_END}},
          {"[a](b c)", {T("["), T("a"), T("]"), T("(b c)")}},
          {"[a](<b)>", {T("["), T("a"), T("]"), T("("), T("<"), T("b)>")}},
          {"[Note]",
           {LinkStart(LinkKind::ShortcutReference, "/n", "T", "Note"), T("Note"), LINK_END}},
          {"[x][NOTE]", {LinkStart(LinkKind::FullReference, "/n", "T", "NOTE"), T("x"), LINK_END}},
          {"[foo   bar][]",
           {LinkStart(LinkKind::CollapsedReference, "/fb", "", "foo   bar"), T("foo   bar"),
            LINK_END}},
          {"[x][ref\\[]",
           {LinkStart(LinkKind::FullReference, "/r", "", "ref\\["), T("x"), LINK_END}},
          {"[x][none]", {T("["), T("x"), T("]"), T("["), T("none"), T("]")}},
          {"[x][none][note]",
           {T("["), T("x"), T("]"), LinkStart(LinkKind::FullReference, "/n", "T", "note"),
            T("none"), LINK_END}},
          {"[[Note]]",
           {T("["), LinkStart(LinkKind::ShortcutReference, "/n", "T", "Note"), T("Note"), LINK_END,
            T("]")}},
          {"![i](p.png)", {ImageStart(LinkKind::InlineLink, "p.png"), T("i"), IMAGE_END}},
          {"![[a](u)](p)",
           {ImageStart(LinkKind::InlineLink, "p"), LinkStart(LinkKind::InlineLink, "u"), T("a"),
            LINK_END, IMAGE_END}},
          {"[[a](u)](p)",
           {T("["), LinkStart(LinkKind::InlineLink, "u"), T("a"), LINK_END, T("]"), T("(p)")}},
          {"[a `]` b](u)",
           {LinkStart(LinkKind::InlineLink, "u"), T("a "), Code("]"), T(" b"), LINK_END}},
          {"[a](u)b", {LinkStart(LinkKind::InlineLink, "u"), T("a"), LINK_END, T("b")}},
      },
      env);
}

TEST(InlineLinks, AutolinksAndRawHtml) {
  check_cases({
      {"see <http://x.y> now",
       {T("see "), LinkStart(LinkKind::UriAutolink, "http://x.y"), T("http://x.y"), LINK_END,
        T(" now")}},
      {"<a@b.org>", {LinkStart(LinkKind::EmailAutolink, "a@b.org"), T("a@b.org"), LINK_END}},
      {"<http://a b>", {T("<"), T("http://a b>")}},
      {"a <b> c", {T("a "), Html("<b>"), T(" c")}},
      {"</b >", {Html("</b >")}},
      {"<a href=\"x\" data-y='z' w=v/>", {Html("<a href=\"x\" data-y='z' w=v/>")}},
      {"<!-- c -- d -->x", {Html("<!-- c -- d -->"), T("x")}},
      {"<!-->x", {Html("<!-->"), T("x")}},
      {"<?php x ?>", {Html("<?php x ?>")}},
      {"<!DOCTYPE html>", {Html("<!DOCTYPE html>")}},
      {"<![CDATA[a]]>", {Html("<![CDATA[a]]>")}},
      {"<a b=\"*\">*x*", {Html("<a b=\"*\">"), EM, T("x"), EM_END}},
      {"<33>", {T("<"), T("33>")}},
      {"<a  b", {T("<"), T("a  b")}},
  });
}

TEST(InlineCodeSpans, Content) {
  check_cases({
      {"`a`", {Code("a")}},
      {"`` a ` b ``", {Code("a ` b")}},
      {"` `", {Code(" ")}},
      {"`  a  `", {Code(" a ")}},
      {"`<a>`", {Code("<a>")}},
      {"`[`](u)`", {Code("["), T("]"), T("(u)"), T("`")}},
      {"``a`", {T("``"), T("a"), T("`")}},
  });
  Env cell;
  cell.table_cell = true;
  check_cases({{"`x\\|y`", {Code("x|y")}}, {"a \\| b", {T("a "), T("| b")}}}, cell);
}

// Lines that are not contiguous in the source (as inside a block quote):
// every text still borrows from the source; a span crossing lines is owned.
TEST(InlineStorage, NonContiguousLines) {
  const std::string source = "> a `b\n> c` [d\n> e](u)";
  const std::vector<std::string_view> lines = {std::string_view(source).substr(2, 4),
                                               std::string_view(source).substr(9, 5),
                                               std::string_view(source).substr(17, 5)};
  const ReferenceMap references;
  const std::unordered_set<std::string> footnotes;
  InlineEnv inline_env{NOTE_PARSER_OPTIONS, references, footnotes};
  MdEventList events;
  parse_inlines(lines, inline_env, events);
  EXPECT_EQ(joined(dumped(events)),
            joined({T("a "), Code("b c"), T(" "), LinkStart(LinkKind::InlineLink, "u"), T("d"),
                    Soft(), T("e"), LINK_END}));
  EXPECT_EQ(testing::check_event_invariants(source, events), "");
  ASSERT_GT(events.size(), 1u);
  EXPECT_TRUE(events[1].text.is_owned());  // the code span joins two lines
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::Text) {
      EXPECT_FALSE(e.text.is_owned()) << e.text.view();
    }
  }
}

TEST(InlineStorage, OwnedOnlyWhenAssembled) {
  struct StorageCase {
    std::string_view markdown;
    bool owned;  // storage of the first event's text (or link destination)
  };
  const std::vector<StorageCase> cases = {
      {"`a`", false},   {"`a\nb`", true},  {"` a `", false},    {"$x$", false},
      {"<b>", false},   {"[a](u)", false}, {"[a](u\\*)", true}, {"[a](&amp;)", true},
      {"&amp;", false}, {"&#38;", true},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(std::string(c.markdown));
    const Parsed parsed = parse(c.markdown, Env());
    const MdEventList& events = parsed.events;
    ASSERT_FALSE(events.empty());
    const MdEvent& e = events[0];
    const MdText& text = e.kind == MdEventKind::ElementStart ? e.element.destination : e.text;
    EXPECT_EQ(text.is_owned(), c.owned);
    if (!text.is_owned() && !text.empty()) {
      const char* p = text.view().data();
      EXPECT_TRUE(is_entity_text(p) ||
                  (p >= parsed.source.data() && p < parsed.source.data() + parsed.source.size()));
    }
  }
}

TEST(InlineEntities, Table) {
  EXPECT_EQ(lookup_entity("amp").value_or("?"), "&");
  EXPECT_EQ(lookup_entity("lbrack").value_or("?"), "[");
  EXPECT_EQ(lookup_entity("CounterClockwiseContourIntegral").value_or("?"), "\xE2\x88\xB3");
  EXPECT_EQ(lookup_entity("ngE").value_or("?"), "\xE2\x89\xA7\xCC\xB8");
  EXPECT_FALSE(lookup_entity("Amp").has_value());
  EXPECT_FALSE(lookup_entity("bogus").has_value());
  EXPECT_FALSE(lookup_entity("").has_value());
  const std::string_view amp = *lookup_entity("amp");
  EXPECT_TRUE(is_entity_text(amp.data()));
  const std::string not_table = "&";
  EXPECT_FALSE(is_entity_text(not_table.data()));
}

}  // namespace
}  // namespace tarnwick::md

namespace tarnwick::md {
namespace {

// One scratch reused across paragraphs must give exactly the streams of
// fresh calls: nothing of one paragraph may leak into the next.
TEST(InlineScratchReuse, SameStreamsAsFreshCalls) {
  const std::string source =
      "[a](u) *b* `c`\n"
      "x\n"
      "[[Note]] $m$ <b> &amp; &#91;\n"
      "**s** ~~t~~ [^1] <http://x.y>\n"
      "`open [ *\n"
      "> q `a\n"
      "b` [l\n"
      "m](v)";
  const std::string_view all(source);
  std::vector<std::vector<std::string_view>> paragraphs = {
      {all.substr(0, 14)},
      {all.substr(15, 1)},
      {all.substr(17, 28)},
      {all.substr(46, 29)},
      {all.substr(76, 9)},
      // As inside a block quote: the lines are not contiguous in the note.
      {all.substr(88, 4), all.substr(93, 5), all.substr(99, 5)},
  };
  const ReferenceMap references;
  const std::unordered_set<std::string> footnotes = {"1"};
  InlineScratch scratch;
  for (int round = 0; round < 2; ++round) {
    for (const auto& lines : paragraphs) {
      SCOPED_TRACE(std::string(lines[0]));
      InlineEnv fresh_env{NOTE_PARSER_OPTIONS, references, footnotes};
      InlineEnv reused_env{NOTE_PARSER_OPTIONS, references, footnotes, false, &scratch};
      MdEventList fresh;
      MdEventList reused;
      parse_inlines(lines, fresh_env, fresh);
      parse_inlines(lines, reused_env, reused);
      EXPECT_EQ(joined(dumped(reused)), joined(dumped(fresh)));
      EXPECT_EQ(testing::check_event_invariants(source, reused), "");
    }
  }
}

}  // namespace
}  // namespace tarnwick::md
