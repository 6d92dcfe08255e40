// The inline phase on its own: where texts are cut, which texts are
// borrowed and which owned, and the note extensions (strikethrough, math,
// footnote references), driven through parse_inlines with the lines of one
// paragraph. Expected streams are written in the test event notation.
#include "markdown/inlines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/entities.hpp"
#include "support/event_invariants.hpp"
#include "support/event_notation.hpp"
#include "support/test_data.hpp"

namespace tarnwick::md {
namespace {

using testing::notation;

// Default values describe a plain paragraph with no definitions, no footnotes and both switches
// off, so a test sets only what it needs.
struct Env {
  std::string_view definitions;  // link reference definitions, one paragraph
  // Labels go in already folded: lower case, with runs of spaces reduced to one. "long note" here
  // is what makes "[^Long  Note]" a reference.
  std::unordered_set<std::string> footnotes;
  bool table_cell = false;
  bool wiki_references = false;  // the note conversion's switch
};

// Parses `markdown` (lines separated by "\n") as one paragraph's inline
// content. The definitions, when there are any, are read first from the same
// buffer, so that every borrowed text must point into `source`.
struct Parsed {
  // Borrowed texts in `events` point into this string, so it has to live as long as the events are
  // read.
  std::string source;
  MdEventList events;
};

Parsed parse(std::string_view markdown, const Env& env) {
  Parsed parsed;
  // The extra 1 is the newline that joins the two parts: "[note]: /n" has 10 characters, so the
  // paragraph starts at index 11.
  const std::size_t offset = env.definitions.empty() ? 0 : env.definitions.size() + 1;
  parsed.source = env.definitions.empty()
                      ? std::string(markdown)
                      : std::string(env.definitions) + "\n" + std::string(markdown);
  // Taken only once `source` has its final content, since the definition lines, the paragraph
  // lines and the borrowed texts are all views into that buffer.
  const std::string_view all(parsed.source);
  ReferenceMap references;
  if (!env.definitions.empty()) {
    const std::vector<std::string_view> lines = testing::line_views(
        all.substr(0, env.definitions.size()));
    // A definition the parser rejects fails here, instead of surfacing later as a link that is
    // missing from the expected stream.
    EXPECT_EQ(parse_reference_definitions(lines, references), lines.size());
  }
  const std::vector<std::string_view> lines = testing::line_views(all.substr(offset));
  ParserOptions options = NOTE_PARSER_OPTIONS;
  // Set in both directions, so the result depends on the test's Env and not on the value in
  // NOTE_PARSER_OPTIONS.
  options.wiki_references = env.wiki_references;
  InlineEnv inline_env{options, references, env.footnotes, env.table_cell};
  parse_inlines(lines, inline_env, parsed.events);
  return parsed;
}

struct Case {
  std::string_view markdown;
  // In the notation T is a text, O a text that owns its storage, C a code span, M and D inline and
  // display math, R raw HTML and F a footnote reference. Backslashes and line ends appear escaped,
  // so a raw string holding two backslashes expects one in the event.
  std::string expected;
};

// Each row is checked twice: the stream against its notation, then the invariants against the
// buffer the texts borrow from. Both are EXPECT checks, so one failing row does not hide the rows
// after it.
void check_cases(const std::vector<Case>& cases, const Env& env = Env()) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.markdown));
    const Parsed parsed = parse(c.markdown, env);
    EXPECT_EQ(notation(parsed.events), c.expected);
    EXPECT_EQ(testing::check_event_invariants(parsed.source, parsed.events), "");
  }
}

// A character that might begin or end a construct is cut out even when nothing comes of it.
// Brackets and unmatched stars come out one by one, "![" as a pair and a backtick run whole. A
// character that cannot act where it stands stays in its text: the star in "a * b", the underscore
// in "snake_case", the first two "!" of "a!b!![c".
TEST(InlineBoundaries, CandidatesAreTextsOfTheirOwn) {
  check_cases({
      {"[[Note]]", R"(T"[" T"[" T"Note" T"]" T"]")"},
      {"![[Picture.png]]", R"(T"![" T"[" T"Picture.png" T"]" T"]")"},
      {"see [[A|b]] now", R"(T"see " T"[" T"[" T"A|b" T"]" T"]" T" now")"},
      {"a!b!![c", R"(T"a!b!" T"![" T"c")"},
      {"a<b", R"(T"a" T"<" T"b")"},
      {"a <\\b", R"(T"a <\\b")"},
      {"a <\\*b", R"(T"a <" T"*b")"},
      {"a ``b", R"(T"a " T"``" T"b")"},
      {"`a``", R"(T"`" T"a" T"``")"},
      {"snake_case", R"(T"snake_case")"},
      {"_start", R"(T"_" T"start")"},
      {"x_(y)_", "T\"x\" T\"_\" T\"(y)\" T\"_\""},
      {"a * b", R"(T"a * b")"},
      {"a*b", R"(T"a" T"*" T"b")"},
      {"**a", R"(T"*" T"*" T"a")"},
      {"a $ b", R"(T"a " T"$" T" b")"},
      {"a | b|c", R"(T"a | b|c")"},
      {"[[My *Note*]]", R"(T"[" T"[" T"My " Em T"Note" /Em T"]" T"]")"},
      {"[[a]](u)", R"(Link"u" T"[" T"a" T"]" /Link)"},
  });
}

// The backslash is dropped and the text restarts at the escaped character, which lets both halves
// stay borrowed slices. Before a letter the backslash is ordinary text. Escaping takes one
// character out of a run: in "\``a`" the first backtick is literal and the second pairs with the
// last. Inside a code span a backslash escapes nothing, so "`a\`" closes.
TEST(InlineBoundaries, EscapesStartANewText) {
  check_cases({
      {"a \\[b", R"(T"a " T"[b")"},
      {"\\[[Note]]", R"(T"[" T"[" T"Note" T"]" T"]")"},
      {"\\![[a]]", R"(T"!" T"[" T"[" T"a" T"]" T"]")"},
      {"[[a\\]b]]", R"(T"[" T"[" T"a" T"]b" T"]" T"]")"},
      {"\\**a*", R"(T"*" Em T"a" /Em)"},
      {"a\\b", R"(T"a\\b")"},
      {"a\\\xC2\xAB"
       "b",
       "T\"a\\\\\xC2\xAB" "b\""},
      {"a\\\\b", R"(T"a" T"\\b")"},
      {"a \\| b", R"(T"a " T"| b")"},
      {"x\\$y", R"(T"x" T"$y")"},
      // An escaped backtick stands alone; the run after it may open a span.
      {"a\\`b", R"(T"a" T"`" T"b")"},
      {"\\``a`", R"(T"`" C"a")"},
      {"`a\\`", R"(C"a\\")"},
  });
}

// Named references borrow from the entity table (T), while numeric ones are built and owned (O).
// Either way the result is plain text: a bracket written as a reference opens nothing, and "&#10;"
// is no line break. Up to 7 decimal or 6 hex digits are read, and zero, surrogates and values
// above 10FFFF become U+FFFD. 1234567 has 7 digits but exceeds 1114111, so it is replaced; with 8
// digits the input stays as written.
TEST(InlineBoundaries, CharacterReferences) {
  check_cases({
      {"x &amp; y", R"(T"x " T"&" T" y")"},
      {"&lbrack;&lbrack;Note&rbrack;&rbrack;", R"(T"[" T"[" T"Note" T"]" T"]")"},
      {"&#91;&#91;Note&#93;&#93;", R"(O"[" O"[" T"Note" O"]" O"]")"},
      {"&#x5b;&#X5D;", R"(O"[" O"]")"},
      {"&#0;", "O\"\xEF\xBF\xBD\""},
      {"&#xD800;", "O\"\xEF\xBF\xBD\""},
      {"&#x110000;", "O\"\xEF\xBF\xBD\""},
      {"&#1234567;", "O\"\xEF\xBF\xBD\""},
      {"&#; &#x; &#12345678; &#x1234567;", R"(T"&#; &#x; &#12345678; &#x1234567;")"},
      {"AT&T &bogus; &amp x &Amp;", R"(T"AT&T &bogus; &amp x &Amp;")"},
      {"&ngE;", "T\"\xE2\x89\xA7\xCC\xB8\""},
      {"a&#10;b", R"(T"a" O"\n" T"b")"},
  });
}

// A hard break needs two spaces directly before the line end, or a backslash. Tabs do not count,
// so "a \t " gives a soft one. Trailing white space is dropped, yet the space before a backslash
// break is kept. An escaped backslash makes no hard break. Inside constructs the line end differs:
// a code span turns it into a space, math and raw HTML keep it.
TEST(InlineBoundaries, LineEnds) {
  check_cases({
      {"a \nb", R"(T"a" Soft T"b")"},
      {"a\t\nb", R"(T"a" Soft T"b")"},
      {"a\t\t\nb", R"(T"a" Soft T"b")"},
      {"a  \nb", R"(T"a" Hard T"b")"},
      {"a \t \nb", R"(T"a" Soft T"b")"},
      {"a\\\nb", R"(T"a" Hard T"b")"},
      {"a \\\nb", R"(T"a " Hard T"b")"},
      {"a\\\\\nb", R"(T"a" T"\\" Soft T"b")"},
      {"a\\", R"(T"a\\")"},
      {"a  ", R"(T"a")"},
      {"*a*  \nb", R"(Em T"a" /Em Hard T"b")"},
      {"`a`  \n   b", R"(C"a" Hard T"b")"},
      {"[[a\nb]]", R"(T"[" T"[" T"a" Soft T"b" T"]" T"]")"},
      {"`a\nb`", R"(C"a b")"},
      {"$a\nb$", R"(M"a\nb")"},
      {"<a\nb='c'>", R"(R"<a\nb='c'>")"},
  });
}

// In "*a**b*" the middle run could open or close, and 1 + 2 = 3 is a multiple of three, so it
// pairs with neither star; the outer stars add up to 2 and match. Surplus delimiters stay outside
// as text, as in "**a*". In "*[a*](u)" the link is settled first, so a star inside it cannot pair
// with one outside.
TEST(InlineEmphasis, DelimiterRuns) {
  check_cases({
      {"*a*", R"(Em T"a" /Em)"},
      {"**a**", R"(Strong T"a" /Strong)"},
      {"***a***", R"(Em Strong T"a" /Strong /Em)"},
      {"_a_b", R"(T"_" T"a_b")"},
      {"a_b_", R"(T"a_b" T"_")"},
      {"*a **b***", R"(Em T"a " Strong T"b" /Strong /Em)"},
      // The rule of three: "*a**b*" is one emphasis around "a**b".
      {"*a**b*", R"(Em T"a" T"*" T"*" T"b" /Em)"},
      {"**a*", R"(T"*" Em T"a" /Em)"},
      {"*[a*](u)", R"(T"*" Link"u" T"a" T"*" /Link)"},
      {"*a `*`*", R"(Em T"a " C"*" /Em)"},
      {"\xC2\xAB*a*\xC2\xBB", "T\"\xC2\xAB\" Em T\"a\" /Em T\"\xC2\xBB\""},
      {"a\xE3\x80\x80*b*", "T\"a\xE3\x80\x80\" Em T\"b\" /Em"},
  });
}

// Only runs of equal length, one or two tildes, can pair; three or more are plain text. An escaped
// tilde shortens its run, so in "\~~a~~" a run of 1 faces a run of 2 and neither matches. Two
// tildes work inside a word, one does not. The sides differ next to punctuation: "x~~(a)~~" opens
// after a letter, but "~~(a)~~b" cannot close before one.
TEST(InlineStrikethrough, TildeRuns) {
  check_cases({
      {"~a~", R"(Del T"a" /Del)"},
      {"~~a~~", R"(Del T"a" /Del)"},
      {"~a~~", R"(T"~" T"a" T"~" T"~")"},
      {"x ~~~a~~~ y", R"(T"x ~~~a~~~ y")"},
      {"~~a~~~", R"(T"~" T"~" T"a~~~")"},
      {"a~~b~~c", R"(T"a" Del T"b" /Del T"c")"},
      {"~~ a~~", R"(T"~~ a" T"~" T"~")"},
      {"~~a ~~", R"(T"~" T"~" T"a ~~")"},
      {"~~(a)~~b", "T\"~\" T\"~\" T\"(a)\" T\"~\" T\"~\" T\"b\""},
      {"a~~ b~~", R"(T"a" T"~" T"~" T" b" T"~" T"~")"},
      {"~~a *b~~ c*", R"(Del T"a " T"*" T"b" /Del T" c" T"*")"},
      {"\\~~a~~", R"(T"~" T"~" T"a" T"~" T"~")"},
      {"a~b~c", R"(T"a~b~c")"},
      {"~a~b", R"(T"~" T"a~b")"},
      {"x~~(a)~~", "T\"x\" Del T\"(a)\" /Del"},
      {"x~~.a~~", R"(T"x" Del T".a" /Del)"},
      {"~~a~ b~~", R"(Del T"a" T"~" T" b" /Del)"},
  });
}

// A single dollar cannot open before a space or close after one, which keeps "$5 and $6" as text.
// Display math may begin and end with a line end, and its content keeps both. Between code and
// math the construct that starts first wins: "`$`$x$" is a code span then math, "$`$`" is math
// then a stray backtick.
TEST(InlineMath, DollarDelimiters) {
  check_cases({
      {"$x$", R"(M"x")"},
      {"a $$x$$ b", R"(T"a " D"x" T" b")"},
      {"a\n$$\nx\n$$\nb", R"(T"a" Soft D"\nx\n" Soft T"b")"},
      {"$x", R"(T"$" T"x")"},
      {"a $ x$ b", R"(T"a " T"$" T" x" T"$" T" b")"},
      {"a $x $ b", R"(T"a " T"$" T"x " T"$" T" b")"},
      {"\\$x$", R"(T"$x" T"$")"},
      {"$a*b*c_d_$", R"(M"a*b*c_d_")"},
      {"$[[N]]$", R"(M"[[N]]")"},
      {"$5 and $6", R"(T"$" T"5 and " T"$" T"6")"},
      {"a $$ b", R"(T"a " T"$" T"$" T" b")"},
      {"$a{$}b$", R"(M"a{$}b")"},
      {"`$`$x$", R"(C"$" M"x")"},
      {"$`$`", R"(M"`" T"`")"},
  });
}

// A dollar closes only at the brace depth of its opener, and the depth may not fall below that in
// between. In "${a$}$" the second dollar is at depth 1 and is passed over, so the third closes. In
// "$a}{b$" the depth goes 0, -1, 0: the ends agree, but the dip forbids the pair. Escaped braces
// are not counted.
TEST(InlineMath, PairsNeedBalancedBraces) {
  check_cases({
      {"${a$}$", R"(M"{a$}")"},
      {"$a}{b$", R"(T"$" T"a}{b" T"$")"},
      {"$a\\}$", R"(M"a\\}")"},
      {"}$x$", R"(T"}" M"x")"},
      {"{{{$x$", R"(T"{{{" M"x")"},
      {"$a}$b{$c$", R"(T"$" T"a}" T"$" T"b{" M"c")"},
      {"$a\n}b$", R"(T"$" T"a" Soft T"}b" T"$")"},
  });
}

// An inline target or a defined link label takes "[^1]" before the footnote reading does. Once a
// footnote reference has formed, brackets around it can no longer become a link or image, so "[see
// [^1]](u)" stays text. The event keeps the label as written, not its folded form.
TEST(InlineFootnotes, OnlyDefinedLabelsAreReferences) {
  Env env;
  env.footnotes = {"1", "x", "long note"};
  check_cases(
      {
          {"a[^1]", R"(T"a" F"1")"},
          {"a[^X]", R"(T"a" F"X")"},
          {"a[^Long  Note]", R"(T"a" F"Long  Note")"},
          {"a[^2]", R"(T"a" T"[" T"^2" T"]")"},
          {"[[^1]]", R"(T"[" F"1" T"]")"},
          {"[see [^1]](u)", "T\"[\" T\"see \" F\"1\" T\"]\" T\"(u)\""},
          {"![see [^1]](u)", "T\"![\" T\"see \" F\"1\" T\"]\" T\"(u)\""},
          {"![^1]", R"(T"!" F"1")"},
          {"![^1](u)", R"(Image"u" T"^1" /Image)"},
          {"[^1](u)", R"(Link"u" T"^1" /Link)"},
          // A reference takes its own brackets only.
          {"x[^1][^x]", R"(T"x" F"1" F"x")"},
          {"b[^1][]c", R"(T"b" F"1" T"[" T"]" T"c")"},
          {"[^1][^2]", R"(F"1" T"[" T"^2" T"]")"},
          {"[^1][x]", R"(F"1" T"[" T"x" T"]")"},
      },
      env);
  // A full reference to a defined link label stays a link.
  Env links = env;
  links.definitions = "[note]: /n";
  // The three strings after Link:Full are destination, title and label; the title is empty here.
  check_cases(
      {{"[^1][note]", R"(Link:Full"/n""""note" T"^1" /Link)"}},
      links);
  // Without definitions nothing is a footnote reference.
  check_cases({{"a[^1]", R"(T"a" T"[" T"^1" T"]")"}});
}

// With the conversion's switch, «[[text]]» and «![[text]]» are the
// brackets and the text up to the first «]]», as written, binding like a
// code span; without it they are read like any other brackets.
TEST(InlineWikiReferences, TextAsWrittenUpToTheFirstClose) {
  Env env;
  env.wiki_references = true;
  // Defined so that "[[^1]]" could be read both ways; the row expects the footnote reference to
  // win.
  env.footnotes = {"1"};
  // Makes "[Note]" a valid shortcut link, so "[[Note]]" coming out as five texts proves that the
  // switch took effect.
  env.definitions = "[Note]: /n";
  // The search starts at the leftmost "[[" and stops at the first "]]". So "[[[Note]]]" holds
  // "[Note" and leaves a bracket over, and "[[A][[B]]" holds the later opener as text. Constructs
  // that began earlier keep their extent: in "`a [[b` c]]" the code span swallows the opener and
  // the closing brackets are plain text.
  check_cases(
      {
          {"[[Note]]", R"(T"[" T"[" T"Note" T"]" T"]")"},
          {"![[Pic.png|x]]", R"(T"![" T"[" T"Pic.png|x" T"]" T"]")"},
          {"[[a_b_c]]", R"(T"[" T"[" T"a_b_c" T"]" T"]")"},
          {"[[My *Note*]]", R"(T"[" T"[" T"My *Note*" T"]" T"]")"},
          {"[[F#hasTag|`hasTag`]]", R"(T"[" T"[" T"F#hasTag|`hasTag`" T"]" T"]")"},
          {"[[N|$x$]]", R"(T"[" T"[" T"N|$x$" T"]" T"]")"},
          {"[[a &amp; b]]", R"(T"[" T"[" T"a &amp; b" T"]" T"]")"},
          {"[[a\\]b]]", R"(T"[" T"[" T"a\\]b" T"]" T"]")"},
          {"[[<b>]]", R"(T"[" T"[" T"<b>" T"]" T"]")"},
          {"[[[Note]]]", R"(T"[" T"[" T"[Note" T"]" T"]" T"]")"},
          {"[[A][[B]]", R"(T"[" T"[" T"A][[B" T"]" T"]")"},
          {"[[a]]b]]", R"(T"[" T"[" T"a" T"]" T"]" T"b" T"]" T"]")"},
          // Its brackets take part in nothing else.
          // (And «[Note]» is a defined label, so without the switch the
          // first row would hold a link.)
          {"[[X|EDT]](.edata)", "T\"[\" T\"[\" T\"X|EDT\" T\"]\" T\"]\" T\"(.edata)\""},
          {"[x [[A]] y](u)",
           R"(Link"u" T"x " T"[" T"[" T"A" T"]" T"]" T" y" /Link)"},
          {"*[[a*]] b*", R"(Em T"[" T"[" T"a*" T"]" T"]" T" b" /Em)"},
          {"x [[a`]] `b`", R"(T"x " T"[" T"[" T"a`" T"]" T"]" T" " C"b")"},
          // What begins before it takes it.
          {"`[[a]]`", R"(C"[[a]]")"},
          {"`a [[b` c]]", R"(C"a [[b" T" c" T"]" T"]")"},
          {"$[[a]]$", R"(M"[[a]]")"},
          {"<a title=\"[[b]]\">", R"(R"<a title=\"[[b]]\">")"},
          {"[[^1]]", R"(T"[" F"1" T"]")"},
          // Not a reference: empty, across a line end, never closed.
          {"[[]]", R"(T"[" T"[" T"]" T"]")"},
          {"[[a\nb]]", R"(T"[" T"[" T"a" Soft T"b" T"]" T"]")"},
          {"[[a", R"(T"[" T"[" T"a")"},
      },
      env);
  // In a table cell "\|" is a "|" of the text.
  Env cell = env;
  cell.table_cell = true;
  // Dropping the backslash leaves text that exists nowhere in the source as one piece, hence the
  // owned O.
  check_cases({{"[[A\\|b]]", R"(T"[" T"[" O"A|b" T"]" T"]")"}}, cell);
  // Without the switch the text is parsed like any other.
  check_cases({{"[[My *Note*]]",
                R"(T"[" T"[" T"My " Em T"Note" /Em T"]" T"]")"}});
}

TEST(InlineLinks, InlineAndReferenceForms) {
  Env env;
  // The third label contains an escaped bracket; a use must spell it with the backslash as well.
  env.definitions = "[note]: /n \"T\"\n[Foo Bar]: /fb\n[ref\\[]: /r";
  // Labels match regardless of case and of the amount of white space, while the event keeps the
  // spelling of the use. When "[x][none]" fails, "[none]" is free to pair with "[note]" after it.
  // A link cannot contain a link, so the outer brackets of "[[a](u)](p)" become text, but an image
  // may contain one. A code span binds tighter than brackets, so the "]" in "[a `]` b](u)" closes
  // nothing.
  check_cases(
      {
          {"[a](u \"t\")", R"(Link"u""t" T"a" /Link)"},
          {"[a](<b c> 't')", R"(Link"b c""t" T"a" /Link)"},
          {"[a]( u\n  (t) )", R"(Link"u""t" T"a" /Link)"},
          {"[a](b\\*c&amp;d)", R"(Link"b*c&d" T"a" /Link)"},
          {"[a](b(c)d)", R"(Link"b(c)d" T"a" /Link)"},
          {"[a]()", R"(Link"" T"a" /Link)"},
          {"[a](b c)", "T\"[\" T\"a\" T\"]\" T\"(b c)\""},
          {"[a](<b)>", R"(T"[" T"a" T"]" T"(" T"<" T"b)>")"},
          {"[Note]",
           R"(Link:Shortcut"/n""T""Note" T"Note" /Link)"},
          {"[x][NOTE]", R"(Link:Full"/n""T""NOTE" T"x" /Link)"},
          {"[foo   bar][]",
           R"(Link:Collapsed"/fb""""foo   bar" T"foo   bar" /Link)"},
          {"[x][ref\\[]",
           R"(Link:Full"/r""""ref\\[" T"x" /Link)"},
          {"[x][none]", R"(T"[" T"x" T"]" T"[" T"none" T"]")"},
          {"[x][none][note]",
           R"(T"[" T"x" T"]" Link:Full"/n""T""note" T"none" /Link)"},
          {"[[Note]]",
           R"(T"[" Link:Shortcut"/n""T""Note" T"Note" /Link T"]")"},
          {"![i](p.png)", R"(Image"p.png" T"i" /Image)"},
          {"![[a](u)](p)",
           R"(Image"p" Link"u" T"a" /Link /Image)"},
          {"[[a](u)](p)",
           "T\"[\" Link\"u\" T\"a\" /Link T\"]\" T\"(p)\""},
          {"[a `]` b](u)",
           R"(Link"u" T"a " C"]" T" b" /Link)"},
          {"[a](u)b", R"(Link"u" T"a" /Link T"b")"},
      },
      env);
}

// An autolink carries its address twice, as destination and as child text. A space ends its
// chance, and the "<" then becomes a text of its own. Delimiters inside a tag are out of play: in
// "<a b="*">*x*" only the two later stars pair. "<!-->" is already a complete comment.
TEST(InlineLinks, AutolinksAndRawHtml) {
  check_cases({
      {"see <http://x.y> now",
       R"(T"see " Link:Uri"http://x.y" T"http://x.y" /Link T" now")"},
      {"<a@b.org>", R"(Link:Email"a@b.org" T"a@b.org" /Link)"},
      {"<http://a b>", R"(T"<" T"http://a b>")"},
      {"a <b> c", R"(T"a " R"<b>" T" c")"},
      {"</b >", R"(R"</b >")"},
      {"<a href=\"x\" data-y='z' w=v/>", R"(R"<a href=\"x\" data-y='z' w=v/>")"},
      {"<!-- c -- d -->x", R"(R"<!-- c -- d -->" T"x")"},
      {"<!-->x", R"(R"<!-->" T"x")"},
      {"<?php x ?>", R"(R"<?php x ?>")"},
      {"<!DOCTYPE html>", R"(R"<!DOCTYPE html>")"},
      {"<![CDATA[a]]>", R"(R"<![CDATA[a]]>")"},
      {"<a b=\"*\">*x*", R"(R"<a b=\"*\">" Em T"x" /Em)"},
      {"<33>", R"(T"<" T"33>")"},
      {"<a  b", R"(T"<" T"a  b")"},
  });
}

// One space is removed from each end when both ends have one, unless the content is all spaces: "`
// a  `" keeps one on each side and "` `" is unchanged. The closing run must be as long as the
// opening one.
TEST(InlineCodeSpans, Content) {
  check_cases({
      {"`a`", R"(C"a")"},
      {"`` a ` b ``", R"(C"a ` b")"},
      {"` `", R"(C" ")"},
      {"`  a  `", R"(C" a ")"},
      {"`<a>`", R"(C"<a>")"},
      {"`[`](u)`", "C\"[\" T\"]\" T\"(u)\" T\"`\""},
      {"``a`", R"(T"``" T"a" T"`")"},
  });
  Env cell;
  // Only in a table cell does a code span lose the backslash before a pipe. In ordinary text the
  // escape already gives the pipe.
  cell.table_cell = true;
  check_cases({{"`x\\|y`", R"(C"x|y")"}, {"a \\| b", R"(T"a " T"| b")"}}, cell);
}

// Lines that are not contiguous in the source (as inside a block quote):
// every text still borrows from the source; a span crossing lines is owned.
TEST(InlineStorage, NonContiguousLines) {
  const std::string source = "> a `b\n> c` [d\n> e](u)";
  // The views skip each "> " prefix and line end: index 2 is "a `b", 9 is "c` [d" and 17 is
  // "e](u)". The offsets must be recounted if the source changes.
  const std::vector<std::string_view> lines = {std::string_view(source).substr(2, 4),
                                               std::string_view(source).substr(9, 5),
                                               std::string_view(source).substr(17, 5)};
  const ReferenceMap references;
  const std::unordered_set<std::string> footnotes;
  InlineEnv inline_env{NOTE_PARSER_OPTIONS, references, footnotes};
  MdEventList events;
  parse_inlines(lines, inline_env, events);
  EXPECT_EQ(notation(events), R"(T"a " C"b c" T" " Link"u" T"d" Soft T"e" /Link)");
  EXPECT_EQ(testing::check_event_invariants(source, events), "");
  // Stops the test before events[1] is read from a list that is too short.
  ASSERT_GT(events.size(), 1u);
  EXPECT_TRUE(events[1].text.is_owned());  // the code span joins two lines
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::Text) {
      EXPECT_FALSE(e.text.is_owned()) << e.text.view();
    }
  }
}

// A text is owned only if its characters are not contiguous in the source or the entity table.
// Trimming "` a `" still leaves a slice, but joining two lines, removing a backslash or decoding a
// number does not. "&amp;" is borrowed as a text, yet a destination made from it is owned.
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
    // A link's first event is its element start, so the text to inspect is the destination, not
    // the event's own text.
    const MdText& text = e.kind == MdEventKind::ElementStart ? e.element->destination() : e.text;
    EXPECT_EQ(text.is_owned(), c.owned);
    // An empty text is left out because its pointer need not point anywhere in particular.
    if (!text.is_owned() && !text.empty()) {
      const char* p = text.view().data();
      EXPECT_TRUE(is_entity_text(p) ||
                  (p >= parsed.source.data() && p < parsed.source.data() + parsed.source.size()));
    }
  }
}

TEST(InlineEntities, Table) {
  // Names are looked up without "&" and ";". The "?" fallback turns a missing name into a failed
  // comparison instead of reading an empty optional.
  EXPECT_EQ(lookup_entity("amp").value_or("?"), "&");
  EXPECT_EQ(lookup_entity("lbrack").value_or("?"), "[");
  EXPECT_EQ(lookup_entity("CounterClockwiseContourIntegral").value_or("?"), "\xE2\x88\xB3");
  // One name may stand for two code points, here U+2267 followed by the combining U+0338.
  EXPECT_EQ(lookup_entity("ngE").value_or("?"), "\xE2\x89\xA7\xCC\xB8");
  EXPECT_FALSE(lookup_entity("Amp").has_value());
  EXPECT_FALSE(lookup_entity("bogus").has_value());
  EXPECT_FALSE(lookup_entity("").has_value());
  const std::string_view amp = *lookup_entity("amp");
  EXPECT_TRUE(is_entity_text(amp.data()));
  // Same content at a different address: the check is about where the pointer lies, not about what
  // it points at.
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
  // The offsets are counted by hand from `source`; for example, the third line starts at 17 and is
  // 28 long. The fifth paragraph leaves a backtick, a bracket and a star open on purpose: the
  // sixth contains a backtick and a "]" that would pair with them if any state survived.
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
  // The second round runs the first paragraph after the last, so a scratch filled by every kind of
  // input is also tested.
  for (int round = 0; round < 2; ++round) {
    for (const auto& lines : paragraphs) {
      SCOPED_TRACE(std::string(lines[0]));
      InlineEnv fresh_env{NOTE_PARSER_OPTIONS, references, footnotes};
      // Both environments are new for each paragraph; the scratch alone carries over, so any
      // difference in the streams comes from it.
      InlineEnv reused_env{NOTE_PARSER_OPTIONS, references, footnotes, false, &scratch};
      MdEventList fresh;
      MdEventList reused;
      parse_inlines(lines, fresh_env, fresh);
      parse_inlines(lines, reused_env, reused);
      EXPECT_EQ(notation(reused), notation(fresh));
      // Equal notation does not show where a text points, so the reused stream is also checked
      // against the source for borrowed texts left from an earlier paragraph.
      EXPECT_EQ(testing::check_event_invariants(source, reused), "");
    }
  }
}

}  // namespace
}  // namespace tarnwick::md
