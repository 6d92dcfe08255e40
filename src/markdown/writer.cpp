// What each event writes. The driver walks the events once; block
// separation, prefixes and line feeds go through the line machinery in
// writer_lines. The state kept is what the events cannot tell at the moment
// they are written: the open containers' prefixes and list markers, the
// open code block, the open table's alignments and the widths of its header
// cells, the open links and images, and the reference definitions to write
// at the end. Texts are written straight from the events; only a text that
// needs a backslash or a character reference is copied (into one reused
// buffer).
//
// The written text must read back as the same events. Up to these
// normalisations, none of which changes what a reader sees, it does (the
// read-back check and the round-trip tests apply the same list, in
// markdown/writer_check.hpp):
//   1. Adjacent texts are joined: where a run of text is cut into events,
//      and whether a text is borrowed or owned, is not part of the document.
//      The lines of an HTML block are joined likewise.
//   2. A link or image of the four inline and reference kinds is only its
//      destination and title: a reference keeps its kind and gets a label
//      that finds its definition, or is written inline when no label can
//      (a text that cannot be a label, or one already defined otherwise).
//   3. A soft or hard line break inside a heading is written as a space, so
//      that the heading stays one heading (in a heading with an underline,
//      as a line break).
//   4. An indented code block that directly follows a list or a footnote
//      definition is fenced, since its indentation would put it into the
//      list's last item or the definition, and so is one that directly
//      follows another indented code block (the two would join); and a
//      code block's text ends with a line feed (its closing fence needs a
//      line), and so do an HTML block's lines (something may follow the
//      last).
//   5. Blanks that the reader strips are not written as references: those
//      at the end of a line of inline content (one before a line end, any
//      before the end of a paragraph, heading or cell) and those at the
//      start of a heading or a cell. Two before a line end would make a hard
//      break, and blanks at the start of a paragraph's line could make code,
//      so those are kept.
//   6. An inline block whose emphasis or strikethrough no way of writing
//      delimiters reads back right writes them as the HTML elements "<em>",
//      "<strong>" and "<del>", which a reader shows the same (see HTML_WAY).
//
// Escaping. A backslash goes before a character only where it would
// otherwise begin syntax: the first character of a text when it is one of
// ESCAPE_AT_START; brackets, backticks and "<" anywhere; "*", "_" and "~"
// runs that could open or close; "$" that could open math; "&" that would
// start a character reference; a backslash before punctuation or a line
// end; and at the start of a paragraph line, a list marker, a heading or
// setext underline, a fence, a table delimiter row. Spaces that the reader
// would strip (at a line's start or end) and line ends inside a text are
// written as character references.
//
// Two looks further ahead than the next event, both bounded by the block
// they serve so that every event is looked at a constant number of times: a
// pass before writing classifies each list as tight or loose and finds the
// nested emphasis that needs the other delimiter character; and the first
// "$" or "~" of an inline block scans the rest of that block once for the
// delimiters that could pair with it.
#include "markdown/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/entities.hpp"
#include "markdown/inline_scanners.hpp"
#include "markdown/inlines.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer_check.hpp"
#include "markdown/writer_lines.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

using md::LineWriter;

// Enough spaces for the widest list marker ("18446744073709551615. ").
constexpr std::string_view SPACES = "                                ";
constexpr std::string_view QUOTE_PREFIX = " > ";

enum class OpenCode : std::uint8_t { None, Indented, Fenced };

// Whether a list's items hold their inline content directly (tight), in
// paragraphs (loose), or neither (only other blocks, which read the same
// either way).
enum class Tightness : std::uint8_t { Unknown, Tight, Loose };

// A link reference definition gathered for the end of the text. The label
// is the link's written text (or its label); destination and title are
// views into the events, which outlive the call.
struct Definition {
  std::string label;
  std::string_view destination;
  std::string_view title;
};

// Set semantics over indices into the definitions, so that a repeated
// definition is recognised in constant time without a second copy of it.
struct DefinitionHash {
  const std::vector<Definition>* definitions;
  std::size_t operator()(std::size_t i) const {
    const Definition& d = (*definitions)[i];
    std::hash<std::string_view> h;
    std::size_t seed = h(d.label);
    seed ^= h(d.destination) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(d.title) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};
struct DefinitionEqual {
  const std::vector<Definition>* definitions;
  bool operator()(std::size_t a, std::size_t b) const {
    const Definition& x = (*definitions)[a];
    const Definition& y = (*definitions)[b];
    return x.label == y.label && x.destination == y.destination && x.title == y.title;
  }
};

// Code points in valid UTF-8 text: every byte that is not a continuation byte.
std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The code point that ends `text` (a space for an empty text).
char32_t last_code_point(std::string_view text) {
  if (text.empty()) return ' ';
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t length = 0;
  return utf8::decode(text, start, length);
}

char32_t code_point_at(std::string_view text, std::size_t pos) {
  std::size_t length = 0;
  return utf8::decode(text, pos, length);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The column after the blank `c` that begins at `column`: a tab reaches
// the next multiple of four.
std::size_t column_after_blank(std::size_t column, char c) {
  return c == '\t' ? column + 4 - column % 4 : column + 1;
}

// A character written as a numeric character reference.
void append_character_reference(std::string& out, char32_t cp) {
  if (cp == U' ') {
    out += "&#32;";
  } else if (cp == U'\t') {
    out += "&#9;";
  } else {
    char digits[8];
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned>(cp), 16);
    out += "&#x";
    out.append(digits, r.ptr);
    out += ';';
  }
}

// The characters that the escaping of a text looks at one by one inside
// the text (blanks matter only at its end).
constexpr std::array<bool, 256> LOOKED_AT = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("\n\r[]`<\\&$*_~|")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A destination needs angle brackets when it holds a space or its
// parentheses do not balance (a ")" before its "(" counts as unbalanced).
// Parentheses nested deeper than three also get
// brackets (the walk stops there): the reader would accept up to
// MAX_DESTINATION_PARENS (32) unbracketed, but brackets read back the same
// at any depth, and the output for such destinations stays as it has been.
bool destination_needs_brackets(std::string_view destination) {
  int depth = 0;
  for (char c : destination) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A ")" before its "(" would end the destination there.
      if (--depth < 0) return true;
    } else if (c == ' ') {
      return true;
    }
    if (depth > 3) break;
  }
  return depth != 0;
}

// The kind of HTML block that a line beginning with `s` opens (see
// md::html_block_start_kind), judged on the first line of `s` alone: a
// line end right after a raw text element's name ends its tag there.
int html_block_start_kind_of_line(std::string_view s) {
  return md::html_block_start_kind(s.substr(0, s.find_first_of("\n\r")));
}

bool is_link_like(const MdEvent& event) {
  if (event.kind == MdEventKind::FootnoteRef) return true;
  if (event.kind != MdEventKind::ElementStart) return false;
  MdElementKind k = event.element->kind;
  return k == MdElementKind::Link || k == MdElementKind::Image ||
         k == MdElementKind::FootnoteDefinition;
}

bool is_inline_element(MdElementKind k) {
  return k == MdElementKind::Emphasis || k == MdElementKind::StrongEmphasis ||
         k == MdElementKind::Strikethrough || k == MdElementKind::Link ||
         k == MdElementKind::Image;
}

// True for events that belong to inline content (texts, breaks, inline
// elements): what a paragraph or a tight list item holds directly.
bool is_inline_event(const MdEvent& e) {
  switch (e.kind) {
    case MdEventKind::ElementStart:
      return is_inline_element(e.element->kind);
    case MdEventKind::ElementEnd:
      return is_inline_element(e.end.kind);
    case MdEventKind::Text:
    case MdEventKind::CodeSpan:
    case MdEventKind::MathInline:
    case MdEventKind::MathDisplay:
    case MdEventKind::RawHtml:
    case MdEventKind::FootnoteRef:
    case MdEventKind::SoftLineBreak:
    case MdEventKind::HardLineBreak:
      return true;
    case MdEventKind::HtmlBlockText:
    case MdEventKind::ThematicBreak:
    case MdEventKind::TaskMarker:
      return false;
  }
  return false;
}

// The same, or a task marker: what the reader of blocks takes for the
// text of a paragraph.
bool is_inline_event_or_task_marker(const MdEvent& e) {
  return is_inline_event(e) || e.kind == MdEventKind::TaskMarker;
}

bool is_emphasis(MdElementKind k) {
  return k == MdElementKind::Emphasis || k == MdElementKind::StrongEmphasis;
}

std::string_view callout_line(std::optional<CalloutKind> callout) {
  if (!callout) return " > ";
  switch (*callout) {
    case CalloutKind::Note:
      return " > [!NOTE]";
    case CalloutKind::Tip:
      return " > [!TIP]";
    case CalloutKind::Important:
      return " > [!IMPORTANT]";
    case CalloutKind::Warning:
      return " > [!WARNING]";
    case CalloutKind::Caution:
      return " > [!CAUTION]";
  }
  return " > ";
}

// A rough size of the output, so that the text is allocated about once. It
// is taken from the number of events alone: a pass over the events to add up
// their texts would cost about as much as writing them (the events are large
// and the walk is bound by memory), and an estimate that falls short only
// costs the string's usual doubling.
constexpr std::size_t BYTES_PER_EVENT_ESTIMATE = 12;
std::size_t estimate_size(const MdEventList& events) {
  return events.size() * BYTES_PER_EVENT_ESTIMATE;
}

// The character the reader sees on one side of an event: what a text
// begins or ends with, a punctuation character for the tokens of inline
// elements and spans, white space for breaks and block boundaries.
char32_t edge_of(const MdEvent& e, bool first) {
  if (e.kind == MdEventKind::Text) {
    if (e.text.empty()) return U' ';
    return first ? code_point_at(e.text.view(), 0) : last_code_point(e.text.view());
  }
  if (e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak ||
      !is_inline_event(e)) {
    return U' ';
  }
  return U'*';
}

// An emphasis or strong emphasis, as the pass before writing sees it. Its
// tokens and those of an emphasis it touches would read as one delimiter
// run. That run reads right when strong emphasis sits inside the other
// («***a***» is emphasis around strong), but not for emphasis exactly
// inside another («**a**» is strong) nor for two that follow each other
// («*a**b*»): such an emphasis wants the other character, "_", which needs
// white space or punctuation on its outer sides, and on those of the
// emphasis around it when it touches that one.
struct EmphasisLayout {
  std::size_t start = 0;
  bool wants_other = false;
  bool for_child = false;  // wants the other character for an emphasis inside it
  bool underscore_ok = false;
  bool before_ok = false;  // white space or punctuation before its start
  bool after_ok = false;   // and after its end
  bool touches_start = false;  // of the one around it
  bool touches_end = false;
  std::size_t parent = static_cast<std::size_t>(-1);  // when it touches the one around it
};

// What the pass before writing finds: the tightness of each list, in the
// order the lists start, and the layout of each emphasis, in the order the
// emphasis starts.
struct Layout {
  std::vector<Tightness> lists;
  // Per list: where its last item starts, and where an HTML block with
  // indentation that follows it directly starts (which the last item's
  // usual two columns of indentation would take in), or 0.
  std::vector<std::size_t> last_items;
  std::vector<std::size_t> before_indented_html;
  std::vector<EmphasisLayout> emphasis;
};

Layout analyse(const MdEventList& events) {
  Layout layout;
  struct Open {
    MdElementKind kind;
    std::size_t index;
    std::size_t ordinal;  // List: its entry in layout.lists; emphasis: in layout.emphasis
  };
  auto is_emphasis_token = [&](std::size_t j) {
    if (j >= events.size()) return false;
    const MdEvent& e = events[j];
    return (e.kind == MdEventKind::ElementStart && is_emphasis(e.element->kind)) ||
           (e.kind == MdEventKind::ElementEnd && is_emphasis(e.end.kind));
  };
  auto white_or_punct = [](char32_t c) {
    return md::is_white_space_code_point(c) || md::is_punctuation_code_point(c);
  };
  std::vector<Open> open;
  // Whether the innermost open element is a list's item, kept up to date
  // where elements open and end rather than looked up for every event.
  bool in_item = false;
  auto update_in_item = [&] {
    in_item = open.size() >= 2 && open.back().kind == MdElementKind::ListItem &&
              open[open.size() - 2].kind == MdElementKind::List;
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MdEvent& e = events[i];
    // Something directly inside a list item tells its list's tightness.
    if (in_item) {
      Tightness& t = layout.lists[open[open.size() - 2].ordinal];
      if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Paragraph) {
        t = Tightness::Loose;
      } else if (is_inline_event_or_task_marker(e) && t == Tightness::Unknown) {
        // A task marker goes on the item's line as its text would (in a
        // loose list it would be inside a paragraph).
        t = Tightness::Tight;
      }
    }
    if (e.kind == MdEventKind::ElementStart) {
      std::size_t ordinal = 0;
      if (e.element->kind == MdElementKind::List) {
        ordinal = layout.lists.size();
        layout.lists.push_back(Tightness::Unknown);
        layout.last_items.push_back(0);
        layout.before_indented_html.push_back(0);
      } else if (e.element->kind == MdElementKind::ListItem && !open.empty() &&
                 open.back().kind == MdElementKind::List) {
        layout.last_items[open.back().ordinal] = i;
      } else if (is_emphasis(e.element->kind)) {
        ordinal = layout.emphasis.size();
        layout.emphasis.push_back({});
        layout.emphasis.back().start = i;
      }
      open.push_back({e.element->kind, i, ordinal});
      update_in_item();
    } else if (e.kind == MdEventKind::ElementEnd && !open.empty()) {
      // Field by field: a copy of the whole entry, often pushed a few
      // events before, would wait for the narrower stores that wrote it.
      const MdElementKind o_kind = open.back().kind;
      const std::size_t o_index = open.back().index;
      const std::size_t o_ordinal = open.back().ordinal;
      open.pop_back();
      update_in_item();
      if (o_kind == MdElementKind::List && i + 2 < events.size() &&
          events[i + 1].kind == MdEventKind::ElementStart &&
          events[i + 1].element->kind == MdElementKind::HtmlBlock &&
          events[i + 2].kind == MdEventKind::HtmlBlockText &&
          is_blank(events[i + 2].text.view().empty() ? 'x' : events[i + 2].text.view().front())) {
        layout.before_indented_html[o_ordinal] = i + 1;
      }
      if (is_emphasis(o_kind)) {
        EmphasisLayout& l = layout.emphasis[o_ordinal];
        const bool after_start = o_index > 0 && is_emphasis_token(o_index - 1) &&
                                 events[o_index - 1].kind == MdEventKind::ElementStart;
        const bool after_end = o_index > 0 && is_emphasis_token(o_index - 1) &&
                               events[o_index - 1].kind == MdEventKind::ElementEnd;
        const bool before_end = is_emphasis_token(i + 1) &&
                                events[i + 1].kind == MdEventKind::ElementEnd;
        const bool before_start = is_emphasis_token(i + 1) &&
                                  events[i + 1].kind == MdEventKind::ElementStart;
        const bool exact = after_start && before_end;
        const char32_t before = o_index > 0 ? edge_of(events[o_index - 1], false) : U' ';
        const char32_t after = i + 1 < events.size() ? edge_of(events[i + 1], true) : U' ';
        l.before_ok = white_or_punct(before);
        l.after_ok = white_or_punct(after);
        l.underscore_ok = l.before_ok && l.after_ok;
        l.touches_start = after_start;
        l.touches_end = before_end;
        // Touching the emphasis around it at one edge only: when the joined
        // run there or this one's other token can both open and close, the
        // run lengths decide (the rule of three) against the nesting.
        auto both_ways = [](char32_t prev, char32_t next) {
          const md::DelimiterRun d = md::classify_delimiter_run('*', 1, prev, next);
          return d.can_open && d.can_close;
        };
        const char32_t first_inside = edge_of(events[o_index + 1], true);
        const char32_t last_inside = edge_of(events[i - 1], false);
        bool one_edge = false;
        if (after_start && !before_end && !open.empty()) {
          const std::size_t p = open.back().index;
          const char32_t outside = p > 0 ? edge_of(events[p - 1], false) : U' ';
          one_edge = both_ways(outside, first_inside) || both_ways(last_inside, after);
        } else if (before_end && !after_start) {
          const char32_t outside = i + 2 < events.size() ? edge_of(events[i + 2], true) : U' ';
          one_edge = both_ways(last_inside, outside) || both_ways(before, first_inside);
        }
        const bool bad = (exact && o_kind == MdElementKind::Emphasis) || after_end ||
                         before_start || one_edge;
        const bool has_parent = !open.empty() && is_emphasis(open.back().kind);
        if ((after_start || before_end) && has_parent) l.parent = open.back().ordinal;
        if (bad && l.underscore_ok) {
          l.wants_other = true;
        } else if (bad && (after_start || before_end) && has_parent) {
          // This one cannot take "_"; the one around it takes it instead.
          layout.emphasis[open.back().ordinal].for_child = true;
          l.parent = static_cast<std::size_t>(-1);
        }
      }
    }
  }
  return layout;
}

// How an inline block writes its delimiter runs. The first way is the
// writer's own; the others are tried, one after the other, for a block whose
// emphasis or strikethrough read back otherwise (see render_markdown).
// Literal "*", "_" and "~": those that touch a token left bare, so that
// they join its run as in the note they came from; all escaped, so that
// only the tokens make runs; or all left bare. Emphasis tokens: all "*",
// the writer's choice, "*" and "_" by turns from the outermost emphasis
// in (starting with either), "_" wherever the sides allow it, all "_", or
// by turns for each group of emphasis whose starts touch (or whose start
// touches any token before it, joining that token's run).
// Strikethrough: two tildes, or inside strikethrough the other number of
// tildes than the one around it, the outermost with one or two.
enum class Literals : std::uint8_t { Minimal, BareWhereTouching, EscapeAll, BareAll };
enum class Tokens : std::uint8_t {
  Chosen,
  AllStars,
  StarsFirstByTurns,
  UnderscoresFirstByTurns,
  UnderscoreWherePossible,
  AllUnderscores,
  StarsFirstByGroups,        // emphasis that opens together takes one character,
  UnderscoresFirstByGroups,  // the next such group the other
  StarsFirstByChains,        // likewise for starts that touch any token before
  UnderscoresFirstByChains,
  ByChoice,  // each emphasis of the block as BlockWay::chars says
  Html,      // the HTML elements, for a block that no way of delimiters reads right
};
enum class Tildes : std::uint8_t { Two, OneThenTwo, TwoThenOne };
struct RunWay {
  Literals literals = Literals::Minimal;
  Tokens tokens = Tokens::Chosen;
  Tildes tildes = Tildes::Two;
};
constexpr std::size_t RUN_WAY_COUNT = 1 + 3 * 10 * 3 + 2 + 3;
// The last resort of a block whose delimiter runs read back otherwise every
// way tried (or that the read-back budget leaves unchecked): emphasis,
// strong emphasis and strikethrough are written as the HTML elements they
// stand for ("<em>", "<strong>", "<del>"), which a CommonMark reader shows
// the same, and every literal "*", "_" and "~" is escaped. No delimiter run
// is left in the block, so its nesting cannot read otherwise; the read-back
// takes such a tag for the element it writes.
constexpr RunWay HTML_WAY{Literals::EscapeAll, Tokens::Html, Tildes::Two};
// The writer's own way first, then every other combination of the three.
constexpr std::array<RunWay, RUN_WAY_COUNT> RUN_WAYS = [] {
  std::array<RunWay, RUN_WAY_COUNT> ways{};
  std::size_t n = 1;
  constexpr Literals LITERALS[] = {Literals::BareWhereTouching, Literals::EscapeAll, Literals::BareAll,
                                   Literals::Minimal};
  constexpr Tokens TOKENS[] = {Tokens::AllStars,          Tokens::Chosen,
                               Tokens::StarsFirstByTurns, Tokens::UnderscoresFirstByTurns,
                               Tokens::UnderscoreWherePossible, Tokens::AllUnderscores,
                               Tokens::StarsFirstByGroups, Tokens::UnderscoresFirstByGroups,
                               Tokens::StarsFirstByChains, Tokens::UnderscoresFirstByChains};
  constexpr Tildes TILDES[] = {Tildes::Two, Tildes::OneThenTwo, Tildes::TwoThenOne};
  for (Literals l : LITERALS) {
    for (Tokens t : TOKENS) {
      for (Tildes d : TILDES) {
        if (l == Literals::Minimal && t == Tokens::Chosen && d == Tildes::Two) continue;
        if (l == Literals::Minimal && t != Tokens::Chosen && t != Tokens::AllStars) continue;
        ways[n++] = {l, t, d};
      }
    }
  }
  return ways;
}();
// The count matches the loops: the last combination fills the last entry.
static_assert(RUN_WAYS[RUN_WAY_COUNT - 1].literals == Literals::Minimal &&
              RUN_WAYS[RUN_WAY_COUNT - 1].tokens == Tokens::Chosen &&
              RUN_WAYS[RUN_WAY_COUNT - 1].tildes == Tildes::TwoThenOne);

// What an inline block holds, as the writer saw it: whether its runs may
// read back otherwise, and whether it has emphasis and strikethrough (a
// way that differs only for the other kind is not worth a try).
constexpr std::uint8_t BLOCK_UNSURE = 1;
constexpr std::uint8_t BLOCK_EMPHASIS = 2;
constexpr std::uint8_t BLOCK_STRIKETHROUGH = 4;

// After the ways of the table, a block with at most MASKED_EMPHASIS
// emphasis elements tries each choice of "*" or "_" for each of them, with
// each of the three treatments of literals and of tildes (mask * 9 +
// literals * 3 + tildes counts them). A block with more emphasis searches
// instead, from all "*" and from all "_", for each treatment of literals:
// it changes the character of one emphasis at a time and keeps the change
// when the block then reads right further than before, until a pass over
// all of them changes nothing. The
// number of rounds a note may take is bounded by the read-back budget.
constexpr std::size_t MASKED_EMPHASIS = 5;
constexpr std::size_t SEARCHED_EMPHASIS = 64;
constexpr Literals MASKED_LITERALS[] = {Literals::BareWhereTouching, Literals::EscapeAll,
                                        Literals::BareAll};
constexpr Tildes MASKED_TILDES[] = {Tildes::Two, Tildes::OneThenTwo, Tildes::TwoThenOne};

// How one inline block writes its runs: the way, and with Tokens::ByChoice
// the character of each of its emphasis elements in order (1 for "_").
struct BlockWay {
  RunWay way;
  std::vector<std::uint8_t> chars;
};

bool way_differs_for(const RunWay& way, std::uint8_t block) {
  const bool emphasis = (block & BLOCK_EMPHASIS) != 0;
  const bool strike = (block & BLOCK_STRIKETHROUGH) != 0;
  return (emphasis || way.tokens == Tokens::Chosen) && (strike || way.tildes == Tildes::Two);
}

bool is_run_token(const MdEvent& e) {
  const bool start = e.kind == MdEventKind::ElementStart;
  if (!start && e.kind != MdEventKind::ElementEnd) return false;
  const MdElementKind k = start ? e.element->kind : e.end.kind;
  return is_emphasis(k) || k == MdElementKind::Strikethrough;
}

bool is_strike_token(const MdEvent& e) {
  return (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Strikethrough) ||
         (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Strikethrough);
}

bool is_run_char(char c) { return c == '*' || c == '_' || c == '~'; }

class Writer {
 public:
  // `ways`: the index into RUN_WAYS of each inline block, in the order the
  // blocks start; blocks past its end take the first.
  Writer(const MdEventList& events, const WriterStyle& style, const std::vector<BlockWay>& ways)
      : events_(events),
        style_(style),
        ways_(ways),
        lines_(estimate_size(events)),
        layout_(analyse(events)),
        seen_definitions_(16, DefinitionHash{&definitions_}, DefinitionEqual{&definitions_}) {}
  // The definition set points at this object's own definitions.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<std::string, WriterError> run() {
    for (index_ = 0; index_ < events_.size(); ++index_) {
      next_is_link_like_ = index_ + 1 < events_.size() && is_link_like(events_[index_ + 1]);
      const bool was_after_open_line = after_open_line_;
      const bool was_at_paragraph_start = at_paragraph_start_;
      bool was_at_line_start = at_line_start_;
      after_open_line_ = false;
      at_paragraph_start_ = false;
      at_line_start_ = false;
      if (open_inline_blocks_ == 0 && index_ > 0 && resumes_inline_content()) {
        was_at_line_start = true;
        first_line_ = true;
        block_syntax_ = true;
      }
      if (!handle(events_[index_], was_after_open_line, was_at_paragraph_start,
                  was_at_line_start)) {
        return unexpected(WriterError{std::move(failure_)});
      }
    }
    write_definitions();
    return lines_.take();
  }

  // Inline content that a list item holds directly, right after a block of
  // the item: it begins a line of its own, where anything could begin a
  // block, as at a paragraph's start. After a footnote definition whose
  // last block is inline content, the line would go on with that content
  // lazily: a blank line comes between, as in the note (the reader keeps
  // the list tight, the blank line going with the definition's list).
  bool resumes_inline_content() {
    const MdEvent& previous = events_[index_ - 1];
    const bool after_block = (previous.kind == MdEventKind::ElementEnd &&
                              !is_inline_element(previous.end.kind)) ||
                             previous.kind == MdEventKind::ThematicBreak;
    if (!after_block || !is_inline_event(events_[index_])) return false;
    // A definition that ends with a quote takes that blank line in itself,
    // which would make a tight list loose: an empty line of the quote, in
    // the definition, ends the paragraph instead.
    // So does a definition further in that ends with a list (a list in the
    // item ends with it), which takes the blank line in as well.
    bool quote_line = false;
    const bool after_definition = previous.kind == MdEventKind::ElementEnd &&
                                  previous.end.kind == MdElementKind::FootnoteDefinition;
    if ((after_definition || blank_line_stays_in_definition()) &&
        ends_in_inline_content(index_ - 1)) {
      quote_line = after_definition && in_tight_list() &&
                   events_[index_ - 2].kind == MdEventKind::ElementEnd &&
                   events_[index_ - 2].end.kind == MdElementKind::BlockQuote;
      if (!quote_line) {
        lines_.owe(2);
        keep_blank_line_ = true;
      }
    }
    flush();
    if (quote_line) {
      lines_.write(SPACES.substr(0, 4));
      lines_.write('>');
      lines_.new_line();
    }
    // After a quote that ends in a paragraph, the text would be a lazy line
    // of that paragraph: an empty line of the quote ends it first, as in
    // the note (a blank line would make a tight list loose).
    if (previous.kind == MdEventKind::ElementEnd &&
        previous.end.kind == MdElementKind::BlockQuote && ends_in_inline_content(index_ - 1)) {
      lines_.write('>');
      lines_.new_line();
    } else if (in_tight_list() && quote_ends_lists_before() && ends_in_inline_content(index_ - 1)) {
      // So for a quote that a list's last item ends with: the empty line
      // of the quote takes that item's prefixes.
      lines_.write(std::string_view(last_quote_prefixes_).substr(lines_.prefixes().size()));
      lines_.write('>');
      lines_.new_line();
    }
    return true;
  }

  // Whether the events right before the current one end a quote, then
  // only lists and their items: the quote that ended last, whose prefixes
  // (without its own) were kept.
  bool quote_ends_lists_before() const {
    std::size_t j = index_;
    while (j > 0 && events_[j - 1].kind == MdEventKind::ElementEnd &&
           (events_[j - 1].end.kind == MdElementKind::List ||
            events_[j - 1].end.kind == MdElementKind::ListItem)) {
      --j;
    }
    return j < index_ && j > 0 && j - 1 == last_quote_end_ &&
           last_quote_prefixes_.size() >= lines_.prefixes().size() &&
           std::string_view(last_quote_prefixes_).starts_with(lines_.prefixes());
  }

  // Whether the container blocks that end at `end` (and right before it)
  // end with inline content: a paragraph or the text (or task marker) of a
  // tight item.
  bool ends_in_inline_content(std::size_t end) const {
    std::size_t j = end;
    while (j > 0 && events_[j].kind == MdEventKind::ElementEnd) {
      const MdElementKind k = events_[j].end.kind;
      if (k == MdElementKind::Paragraph || is_inline_element(k)) return true;
      if (k != MdElementKind::List && k != MdElementKind::ListItem &&
          k != MdElementKind::BlockQuote && k != MdElementKind::FootnoteDefinition) {
        return false;
      }
      --j;
    }
    // A callout that holds nothing ends with its "[!NOTE]" line, which the
    // next line goes on lazily as paragraph text.
    const MdEvent& e = events_[j];
    return is_inline_event_or_task_marker(e) ||
           (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::BlockQuote &&
            e.element->callout.has_value() && j < end);
  }

  // The inline blocks whose delimiter runs may read back otherwise: a
  // token touches another token or a literal "*", "_" or "~", or a block
  // with tokens has a literal run left bare.
  const std::vector<std::uint8_t>& blocks() const { return blocks_; }
  // How many emphasis elements each inline block holds.
  const std::vector<std::size_t>& emphasis_counts() const { return emphasis_counts_; }

 private:
  bool handle(const MdEvent& event, bool was_after_open_line, bool was_at_paragraph_start,
              bool was_at_line_start) {
    const bool followed_text = after_text_;
    after_text_ = false;
    const bool follows_shortcut = after_shortcut_;
    after_shortcut_ = false;
    const bool follows_line_start_ref = after_line_start_ref_;
    after_line_start_ref_ = false;
    // What follows a task marker begins the text of the item's first
    // paragraph, where the reader takes definitions off as at a line's start.
    const bool follows_task_marker = after_task_marker_;
    after_task_marker_ = false;
    if (label_math_ && !keeps_label_math(event)) label_math_ = false;
    switch (event.kind) {
      case MdEventKind::ElementStart:
        at_line_start_before_start_ = was_at_line_start || follows_task_marker;
        return start(*event.element);
      case MdEventKind::ElementEnd:
        return end(event.end, was_after_open_line);
      case MdEventKind::Text:
        text(event.text.view(), was_at_paragraph_start, was_at_line_start, follows_shortcut,
             follows_line_start_ref);
        after_text_ = true;
        return true;
      case MdEventKind::CodeSpan:
        code_span(event.text.view());
        return true;
      // Math is written as its source: each of its lines after the first
      // gets the container prefixes, and keeps its own indentation after them.
      case MdEventKind::MathInline:
      case MdEventKind::MathDisplay: {
        const std::string_view delimiter = event.kind == MdEventKind::MathInline ? "$" : "$$";
        lines_.write(delimiter);
        if (cell_blocks_ > 0 || in_table_cell_ || (in_heading_ && setext_level_ == 0)) {
          lines_.write_lines(cell_safe(on_cell_line(event.text.view())));
        } else {
          write_math_lines(event.text.view());
        }
        lines_.write(delimiter);
        if (!in_table_cell_) note_label_math(event.text.view());
        return true;
      }
      case MdEventKind::HtmlBlockText:
        // The line's own line feed leaves the next line's prefixes written.
        if (cell_blocks_ > 0) {
          write_cell_separator();
          lines_.write(cell_safe(on_cell_line(event.text.view())));
          return true;
        }
        lines_.write_lines(event.text.view());
        return true;
      case MdEventKind::RawHtml:
        flush();
        // At a paragraph's start, HTML that opens a block there (as it
        // does once the reader has taken the link definitions off the
        // paragraph's start) follows a definition that holds nothing, on
        // the next line, as on a later line of the paragraph.
        if (was_at_line_start && block_syntax_ && first_line_ && html_opens_block_alone()) {
          write_empty_definition();
          lines_.new_line();
          first_line_ = false;
        }
        // At the start of a paragraph's later line, HTML that opens a block
        // would end the paragraph; four spaces of indentation keep it
        // inline (the reader strips them).
        if (was_at_line_start && block_syntax_ && !first_line_ &&
            html_block_start_kind_of_line(event.text.view()) != 0) {
          lines_.write(SPACES.substr(0, 4));
        }
        write_raw_html(cell_safe(on_cell_line(event.text.view())));
        return true;
      case MdEventKind::FootnoteRef:
        after_line_start_ref_ = was_at_line_start || follows_task_marker;
        lines_.write("[^");
        lines_.write(event.text.view());
        lines_.write(']');
        return true;
      case MdEventKind::SoftLineBreak:
        if (one_line_block()) {
          write_break_as_space();
          return true;
        }
        lines_.new_line();
        at_line_start_ = true;
        first_line_ = false;
        return true;
      case MdEventKind::HardLineBreak:
        if (one_line_block()) {
          write_break_as_space();
          return true;
        }
        // Two spaces after a text that ends in a blank would be three, and
        // the reader would drop the text's own blank with them.
        // At the start of a line two spaces would make an empty line;
        // after an opening token they would keep it from opening, and
        // after a line of only delimiter runs they could make it a list
        // item or a thematic break.
        {
          const bool backslash =
              (followed_text && is_blank(lines_.last_char())) || lines_.at_line_start() ||
              (index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementStart);
          const std::string_view line = lines_.line_so_far();
          const bool only_runs = line.find_first_not_of("*_~") == std::string_view::npos;
          if (!backslash && only_runs && token_end_ <= lines_.size() - line.size()) {
            // A line of literal "*", "_" and "~" only: a backslash after
            // them would let the last run open, so they are escaped and
            // the break is two spaces.
            const std::string runs(line);
            lines_.truncate(lines_.size() - line.size());
            for (char c : runs) {
              lines_.write('\\');
              lines_.write(c);
            }
            lines_.write("  ");
          } else {
            lines_.write(backslash || only_runs ? "\\" : "  ");
          }
        }
        lines_.new_line();
        at_line_start_ = true;
        first_line_ = false;
        return true;
      case MdEventKind::ThematicBreak: {
        if (in_table_cell_) {
          separate_from_next();
          return true;
        }
        // After the inline content of a tight item, "---" would make it
        // a heading.
        const bool after_inline = follows_inline();
        if (after_inline) lines_.owe(style_.breaks_after_other);
        flush();
        lines_.owe(style_.breaks_after_thematic_break);
        // On a list item's marker line, the marker and a break of its own
        // character would read as one thematic break ("- ---").
        std::string_view so_far = lines_.line_so_far();
        while (!so_far.empty() && is_blank(so_far.back())) so_far.remove_suffix(1);
        const char marker = so_far.empty() ? '\0' : so_far.back();
        // Right under a callout's marker line, "---" would underline it.
        const bool under_callout = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementStart &&
                                   events_[index_ - 1].element->kind == MdElementKind::BlockQuote &&
                                   events_[index_ - 1].element->callout.has_value();
        lines_.write(marker == '-'                    ? "***"
                     : marker == '*'                  ? "---"
                     : after_inline || under_callout ? "***"
                                                      : "---");
        return true;
      }
      case MdEventKind::TaskMarker:
        // A block after it starts on the next line (see follows_inline).
        lines_.write(event.checked ? "[x]" : "[ ]");
        after_task_marker_ = true;
        if (index_ + 1 >= events_.size() || !begins_block(events_[index_ + 1])) lines_.write(' ');
        return true;
    }
    return true;
  }

  // In a tight list at most one line break separates two blocks, or the
  // reader would take the list for a loose one; a line that only holds
  // prefixes already counts as that break.
  // A loose list needs one blank line between its items or the blocks of
  // an item somewhere, which is noted here.
  void flush() {
    if (in_tight_list() && !keep_blank_line_) {
      if (lines_.pending_breaks() > 0 && lines_.restart_line()) {
        lines_.set_pending_breaks(0);
      } else if (lines_.pending_breaks() > 1) {
        lines_.set_pending_breaks(1);
      }
    }
    // An HTML block that is still open at the end of a list item or quote
    // goes on over blank lines: nothing but the next line outside the
    // container may follow it, not even a line of its prefixes.
    // In a quote that ended since, a blank line (without the quote's marker)
    // ends the quote and the block with it: a loose list keeps that line.
    if (open_html_) {
      const bool keep_blank = open_html_quote_ != NO_QUOTE &&
                              containers_.size() <= open_html_quote_ && !containers_.empty() &&
                              containers_.back().list < lists_.size() &&
                              lists_[containers_.back().list].tightness == Tightness::Loose;
      if (lines_.pending_breaks() > 0 && lines_.restart_line()) {
        lines_.set_pending_breaks(keep_blank ? lines_.pending_breaks() - 1 : 0);
        if (lines_.pending_breaks() > 0) lists_[containers_.back().list].blank_written = true;
      }
      if (lines_.pending_breaks() > 1) lines_.set_pending_breaks(1);
      open_html_ = false;
    }
    if (lines_.pending_breaks() > 1 && !containers_.empty() &&
        containers_.back().list < lists_.size() && !blank_line_stays_in_definition()) {
      lists_[containers_.back().list].blank_written = true;
    }
    keep_blank_line_ = false;
    lines_.flush_breaks();
  }

  // Whether a blank line written now goes to the list that a footnote
  // definition ending here ends with: the definition and that list take
  // it in, and the tightness of a list around the definition does not look
  // into a definition (it does into its own last item and that item's list).
  bool blank_line_stays_in_definition() const {
    for (std::size_t j = index_; j > 0 && events_[j - 1].kind == MdEventKind::ElementEnd; --j) {
      const MdElementKind k = events_[j - 1].end.kind;
      if (k == MdElementKind::FootnoteDefinition) {
        return j >= 2 && events_[j - 2].kind == MdEventKind::ElementEnd &&
               events_[j - 2].end.kind == MdElementKind::List;
      }
      if (k != MdElementKind::List && k != MdElementKind::ListItem) return false;
    }
    return false;
  }

  // The text of an HTML block from its first character that is not a
  // blank, the block's lines starting at the event at `index` (the blanks
  // of a partial tab before the first line are a text of their own).
  std::string_view html_block_head(std::size_t index) const {
    for (; index < events_.size() && events_[index].kind == MdEventKind::HtmlBlockText; ++index) {
      const std::string_view text = events_[index].text.view();
      const std::size_t start = text.find_first_not_of(" \t");
      if (start != std::string_view::npos) return text.substr(start);
    }
    return {};
  }

  // At the end of an HTML block: true when it is of a kind that ends only
  // at its end marker (a comment, a processing instruction, a declaration,
  // CDATA or a raw text element) and its last line lacks the marker, so
  // that it runs on to the end of its container.
  bool html_block_runs_on() const {
    std::size_t first = index_;
    while (first > 0 && events_[first - 1].kind == MdEventKind::HtmlBlockText) --first;
    return html_runs_on(first, index_);
  }

  // Whether the block that starts now, after another block of a loose
  // list's item, leaves no room after it for the blank line that the list
  // needs still (see takes_blank_line). The blank line before the block
  // serves instead, unless a later item has room for it.
  bool leaves_no_blank_line() {
    if (containers_.empty() || containers_.back().list >= lists_.size() || index_ == 0 ||
        events_[index_ - 1].kind != MdEventKind::ElementEnd) {
      return false;
    }
    OpenList& list = lists_[containers_.back().list];
    if (list.tightness != Tightness::Loose || list.blank_written || !takes_blank_line(index_)) {
      return false;
    }
    // The end of the item, then an item may follow, and one after it.
    std::size_t at = index_;
    while (at < events_.size() && events_[at].kind == MdEventKind::ElementStart) {
      at = end_of_element(at) + 1;
    }
    if (at >= events_.size() || events_[at].kind != MdEventKind::ElementEnd ||
        events_[at].end.kind != MdElementKind::ListItem) {
      return false;
    }
    auto item_starts = [&](std::size_t i) {
      return i < events_.size() && events_[i].kind == MdEventKind::ElementStart &&
             events_[i].element->kind == MdElementKind::ListItem;
    };
    if (!item_starts(++at)) return true;
    // Each later item's start owes the blank line, which the item before
    // it may take in as well.
    if (list.room_item > at) return false;
    while (true) {
      const std::size_t next = end_of_element(at) + 1;
      if (!item_starts(next)) return true;
      if (!takes_blank_line(last_child(at))) {
        list.room_item = next;
        return false;
      }
      at = next;
    }
  }

  // Whether a blank line right after the block that starts at `start`
  // would not count for the list around it: an HTML block that runs on
  // takes it in as a line of its own, a footnote definition that ends
  // with a list gives it to that list (a list's tightness does not look
  // into a definition), and a list passes it to its last item's last
  // block. Each block is looked at once.
  bool takes_blank_line(std::size_t start) {
    if (start >= events_.size() || events_[start].kind != MdEventKind::ElementStart) return false;
    if (takes_blank_.empty()) takes_blank_.assign(events_.size(), -1);
    if (takes_blank_[start] >= 0) return takes_blank_[start] == 1;
    bool takes = false;
    const std::size_t end = end_of_element(start);
    switch (events_[start].element->kind) {
      case MdElementKind::HtmlBlock:
        takes = html_runs_on(start + 1, end);
        break;
      case MdElementKind::FootnoteDefinition: {
        const std::size_t child = last_child(start);
        takes = child != start && events_[child].kind == MdEventKind::ElementStart &&
                (events_[child].element->kind == MdElementKind::List || takes_blank_line(child));
        break;
      }
      case MdElementKind::List: {
        const std::size_t item = last_child(start);
        takes = item != start && takes_blank_line(last_child(item));
        break;
      }
      default:
        break;
    }
    takes_blank_[start] = takes ? 1 : 0;
    return takes;
  }

  // Whether the code block that starts now ends a footnote definition in
  // the item of a loose list that still needs its blank line: indented, it
  // would take in the blank line after it (a list's tightness does not
  // look into a definition), so it is fenced.
  bool ends_definition_in_loose_item() {
    const std::size_t c = containers_.size();
    if (c < 2 || containers_[c - 1].list < lists_.size() || containers_[c - 1].quote ||
        containers_[c - 2].list >= lists_.size()) {
      return false;
    }
    const OpenList& list = lists_[containers_[c - 2].list];
    const std::size_t end = end_of_element(index_);
    return list.tightness == Tightness::Loose && !list.blank_written && end + 1 < events_.size() &&
           events_[end + 1].kind == MdEventKind::ElementEnd &&
           events_[end + 1].end.kind == MdElementKind::FootnoteDefinition;
  }

  // The index of the end of the element that starts at `start` (the list's
  // size when it has none), from one pass over the events made when first
  // asked.
  std::size_t end_of_element(std::size_t start) {
    if (element_ends_.empty()) {
      element_ends_.assign(events_.size(), events_.size());
      std::vector<std::size_t> open;
      for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].kind == MdEventKind::ElementStart) open.push_back(i);
        if (events_[i].kind == MdEventKind::ElementEnd && !open.empty()) {
          element_ends_[open.back()] = i;
          open.pop_back();
        }
      }
    }
    return start < element_ends_.size() ? element_ends_[start] : events_.size();
  }

  // The start of the last element directly inside the one that starts at
  // `start` (`start` itself when there is none).
  std::size_t last_child(std::size_t start) {
    std::size_t last = start;
    const std::size_t end = end_of_element(start);
    for (std::size_t at = start + 1; at < end && at < events_.size();) {
      if (events_[at].kind != MdEventKind::ElementStart) {
        last = at++;
        continue;
      }
      last = at;
      at = end_of_element(at) + 1;
    }
    return last;
  }

  // The same for the HTML block whose lines are the events from `first` to
  // `end` (its end).
  bool html_runs_on(std::size_t first, std::size_t end) const {
    if (first == end) return false;
    const std::string_view head = html_block_head(first);
    const std::string_view last = events_[end - 1].text.view();
    auto has = [&](std::string_view marker) { return last.find(marker) != std::string_view::npos; };
    switch (html_block_start_kind_of_line(head)) {
      case 1: {
        std::string lower(last);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return lower.find("</script>") == std::string::npos && lower.find("</pre>") == std::string::npos &&
               lower.find("</style>") == std::string::npos && lower.find("</textarea>") == std::string::npos;
      }
      case 2:
        return !has("-->");
      case 3:
        return !has("?>");
      case 4:
        return !has(">");
      case 5:
        return !has("]]>");
      default:
        return false;
    }
  }

  // Whether the block that starts now could not interrupt a paragraph: an
  // HTML block that only a whole tag alone on its line opens, an ordered
  // list that does not start at 1, a list whose first item looks empty on
  // its marker's line (its first block goes on the next line).
  bool cannot_interrupt_paragraph(const MdElement& element) const {
    if (element.kind == MdElementKind::HtmlBlock) {
      if (index_ + 1 >= events_.size() || events_[index_ + 1].kind != MdEventKind::HtmlBlockText) return false;
      return html_block_start_kind_of_line(html_block_head(index_ + 1)) == 0;
    }
    if (element.kind != MdElementKind::List) return false;
    if (element.start() && *element.start() != 1) return true;
    if (index_ + 2 >= events_.size() || events_[index_ + 1].kind != MdEventKind::ElementStart) return false;
    const MdEvent& first = events_[index_ + 2];
    if (first.kind == MdEventKind::ElementEnd) return first.end.kind == MdElementKind::ListItem;
    if (first.kind != MdEventKind::ElementStart) return false;
    const MdElementKind k = first.element->kind;
    return k == MdElementKind::List || k == MdElementKind::BlockQuote || k == MdElementKind::CodeBlock ||
           opens_with_indented_html(index_ + 1);
  }

  // Whether the container that starts at `index` opens with an HTML block
  // whose first line begins with a blank.
  bool opens_with_indented_html(std::size_t index) const {
    return index + 2 < events_.size() && events_[index + 1].kind == MdEventKind::ElementStart &&
           events_[index + 1].element->kind == MdElementKind::HtmlBlock &&
           events_[index + 2].kind == MdEventKind::HtmlBlockText &&
           !events_[index + 2].text.empty() && is_blank(events_[index + 2].text.view().front());
  }

  // Whether the footnote definition that starts now holds nothing and
  // would make a tight list loose: the reader takes the end of its marker's
  // line for a blank line that ends it, and so the item it is in when a
  // block or an item follows (or, as its item's last block, the item that
  // item ends, and so on outwards). Such a definition holds a definition
  // of its own instead, which the reader takes off again.
  bool empty_definition_loosens_list() const {
    if (index_ + 1 >= events_.size() || events_[index_ + 1].kind != MdEventKind::ElementEnd) {
      return false;
    }
    // `k`: the end of the block that ends in the blank line; `c`: the
    // entry of the container that holds it (a list's item comes right
    // after the list's own entry).
    std::size_t k = index_ + 1;
    std::size_t c = containers_.size();
    while (c > 0 && containers_[c - 1].list < lists_.size() && k + 2 < events_.size()) {
      const bool tight = lists_[containers_[c - 1].list].tightness == Tightness::Tight;
      const MdEvent& after = events_[k + 1];
      if (after.kind != MdEventKind::ElementEnd) return tight;
      if (after.end.kind != MdElementKind::ListItem) return false;
      const MdEvent& next = events_[k + 2];
      if (next.kind == MdEventKind::ElementStart && next.element->kind == MdElementKind::ListItem) {
        return tight;
      }
      if (next.kind != MdEventKind::ElementEnd || next.end.kind != MdElementKind::List || c < 2) {
        return false;
      }
      k += 2;
      c -= 2;
    }
    return false;
  }

  // The columns of blanks that begin the HTML block whose lines start at
  // the event at `index` (a tab reaching the next multiple of four).
  std::size_t leading_blank_columns(std::size_t index) const {
    std::size_t columns = 0;
    for (; index < events_.size() && events_[index].kind == MdEventKind::HtmlBlockText; ++index) {
      for (const char c : events_[index].text.view()) {
        if (!is_blank(c)) return columns;
        columns = column_after_blank(columns, c);
      }
    }
    return columns;
  }

  // When the last line of math begins "[^" with no bracket after it, the
  // first "[", or the first "]" not followed by ":", of the text after the
  // math is left bare, so that the line does not begin a footnote
  // definition (an escaped bracket would not end its label).
  void note_label_math(std::string_view math) {
    const std::size_t lf = math.rfind('\n');
    if (lf == std::string_view::npos || !block_syntax_) return;
    const std::string_view last = math.substr(lf + 1);
    const std::size_t start = std::min(last.find_first_not_of(' '), last.size());
    if (start > 3 || !last.substr(start).starts_with("[^")) {
      label_math_ = false;
      return;
    }
    label_math_ = !holds_label_bracket(last.substr(start + 2));
  }

  // Whether `s` holds a "[" or "]" that would end a footnote label, read
  // as the reader of blocks reads one: a bracket after a backslash is none.
  static bool holds_label_bracket(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '[' || s[i] == ']') {
        return true;
      }
    }
    return false;
  }

  // Whether a label that math began goes on over `event`: emphasis and
  // strikethrough tokens hold no bracket, and code, math and raw HTML on
  // the same line are written as they stand.
  static bool keeps_label_math(const MdEvent& event) {
    switch (event.kind) {
      case MdEventKind::Text:
        return true;
      case MdEventKind::CodeSpan:
      case MdEventKind::MathInline:
      case MdEventKind::MathDisplay:
      case MdEventKind::RawHtml:
        return event.text.view().find('\n') == std::string_view::npos &&
               !holds_label_bracket(event.text.view());
      default:
        return is_run_token(event);
    }
  }

  // Whether the raw HTML of the current event, at a line's start, would
  // open an HTML block there: by its first characters, or as a whole tag
  // alone on its line.
  bool html_opens_block_alone() const {
    const std::string_view html = events_[index_].text.view();
    if (html_block_start_kind_of_line(html) != 0) return true;
    if (html.size() < 3 || html.find_first_of("\n\r") != std::string_view::npos) return false;
    const char c = html[1];
    const bool tag = c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!tag) return false;
    if (index_ + 1 >= events_.size()) return true;
    const MdEvent& next = events_[index_ + 1];
    if (next.kind == MdEventKind::Text) {
      return next.text.view().find_first_not_of(" \t") == std::string_view::npos;
    }
    return next.kind == MdEventKind::SoftLineBreak || next.kind == MdEventKind::HardLineBreak ||
           ends_block(next);
  }

  // A link reference definition that no link uses, on a line of its own:
  // "[//]: #", a common way to write a comment that shows nowhere. Its
  // label is one that no link of the text is defined under otherwise.
  void write_empty_definition() {
    if (empty_label_.empty()) {
      for (std::size_t n = 0; empty_label_.empty(); ++n) {
        std::string label = n == 0 ? std::string("//") : "//" + std::to_string(n);
        const auto it = defined_labels_.find(md::normalize_label(label));
        if (it == defined_labels_.end() || (definitions_[it->second].destination == "#" &&
                                            definitions_[it->second].title.empty())) {
          empty_label_ = std::move(label);
        }
      }
    }
    lines_.write('[');
    lines_.write(empty_label_);
    lines_.write("]: #");
  }

  // A heading without an underline or a table cell: its inline content
  // stays on one line, and a line break in it is written as a space. A
  // heading with an underline keeps its lines, as a paragraph does: a space
  // there could join what a line end kept apart (a later line of its math
  // that begins a footnote definition with what follows it).
  bool one_line_block() const { return (in_heading_ && setext_level_ == 0) || in_table_cell_; }

  bool in_tight_list() const { return !containers_.empty() && containers_.back().tight; }

  bool start(const MdElement& element) {
    ends_in_html_ = false;
    // A block after the inline content of a tight list item starts on a
    // line of its own.
    if (!is_inline_element(element.kind) && follows_inline()) lines_.owe(style_.breaks_after_other);
    if (element.kind == MdElementKind::Paragraph || element.kind == MdElementKind::Heading ||
        element.kind == MdElementKind::TableCell) {
      ++open_inline_blocks_;
    }
    if (in_table_cell_ && !is_inline_element(element.kind)) {
      start_in_cell(element.kind);
      return true;
    }
    const bool follows_list = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementEnd &&
                              events_[index_ - 1].end.kind == MdElementKind::List;
    // Indented lines right after a footnote definition continue it, as
    // after a list they continue its last item.
    const bool follows_footnote = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementEnd &&
                                  events_[index_ - 1].end.kind == MdElementKind::FootnoteDefinition;
    // Two indented code blocks in a row (a definition stood between them
    // in the note) would read as one: the second is fenced.
    const bool follows_indented_code = index_ > 0 &&
                                       events_[index_ - 1].kind == MdEventKind::ElementEnd &&
                                       events_[index_ - 1].end.kind == MdElementKind::CodeBlock &&
                                       indented_code_ended_;
    // Under a callout's marker line, which the reader of blocks takes for a
    // paragraph's line first, indented lines would go on with it.
    const bool opens_callout = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementStart &&
                               events_[index_ - 1].element->kind == MdElementKind::BlockQuote &&
                               events_[index_ - 1].element->callout.has_value();
    // A block that cannot interrupt a paragraph, there, follows a line of
    // the quote's prefix, as in the note.
    if (opens_callout && cannot_interrupt_paragraph(element)) lines_.owe(2);
    const bool on_item_line = list_on_item_line_;
    list_on_item_line_ = false;
    if (element.kind == MdElementKind::List && !lists_.empty() && !on_item_line) {
      lines_.owe(style_.breaks_after_other);
    }
    // The first item of a list right after inline text (or a task marker,
    // which the reader of blocks takes for a paragraph's text) interrupts a
    // paragraph, which an item that looks empty on its line cannot: when
    // the item starts with a list, a quote or a code block, that block
    // goes on the item's line (the code block fenced).
    if (element.kind == MdElementKind::ListItem && !lists_.empty() && lists_.back().items == 0 &&
        index_ + 1 < events_.size() && events_[index_ + 1].kind == MdEventKind::ElementStart &&
        index_ >= 2 && is_inline_event_or_task_marker(events_[index_ - 2])) {
      const MdElementKind first = events_[index_ + 1].element->kind;
      list_on_item_line_ = first == MdElementKind::List || first == MdElementKind::BlockQuote ||
                           first == MdElementKind::CodeBlock;
    }
    // A paragraph right after a list would continue its last item, and
    // one right after a footnote definition that ends in inline text would
    // continue that text; so would the first line of a heading written
    // with an underline.
    const bool setext = element.kind == MdElementKind::Heading && element.level <= 2 &&
                        heading_holds_line_end();
    if ((element.kind == MdElementKind::Paragraph || setext) && !open_html_ &&
        (follows_list || (follows_footnote && ends_in_inline_content(index_ - 1)))) {
      lines_.owe(style_.breaks_after_paragraph);
    }
    // So would a table's rows after the inline content of a list's last
    // item or a definition's (a tight list keeps the blank line where a
    // list in the definition takes it in).
    if (element.kind == MdElementKind::Table && !open_html_ && (follows_list || follows_footnote) &&
        ends_in_inline_content(index_ - 1)) {
      lines_.owe(style_.breaks_after_paragraph);
      if (blank_line_stays_in_definition()) keep_blank_line_ = true;
    }
    if (element.kind == MdElementKind::ListItem && !lists_.empty()) {
      OpenList& list = lists_.back();
      if (list.tightness == Tightness::Loose && list.items > 0 && !list.blank_written) {
        lines_.owe(style_.breaks_after_paragraph);
      }
      ++list.items;
    }
    // Two quotes in a row need the blank line between them, even after an
    // HTML block that ran on to the end of the first: the line without a
    // quote marker ends that quote and the block with it.
    // So does a block after such a quote in a loose list's item, or the
    // list would read as tight.
    const bool after_quote = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementEnd &&
                             events_[index_ - 1].end.kind == MdElementKind::BlockQuote;
    const bool in_loose_item = !containers_.empty() && containers_.back().list < lists_.size() &&
                               lists_[containers_.back().list].tightness == Tightness::Loose;
    if (open_html_ && after_quote && (element.kind == MdElementKind::BlockQuote || in_loose_item)) {
      open_html_ = false;
      // The line the block's last line feed began holds the first quote's
      // marker: it becomes the blank line.
      lines_.set_pending_breaks(lines_.restart_line() ? 1 : 2);
    }
    if (!is_inline_element(element.kind) && leaves_no_blank_line()) lines_.owe(2);
    const bool breaks_were_owed = lines_.pending_breaks() > 0;
    const bool after_open_html = open_html_;
    flush();
    // After a quote that ends in a paragraph, in a tight list (no blank line
    // between), an indented code block or a table would go on with that
    // paragraph lazily: an empty line of the quote ends it first.
    const bool lazy_after_quote =
        (element.kind == MdElementKind::Table ||
         (element.kind == MdElementKind::CodeBlock && element.form == CodeBlockForm::Indented)) &&
        after_quote && in_tight_list() && ends_in_inline_content(index_ - 1);
    if (lazy_after_quote) {
      lines_.write('>');
      lines_.new_line();
    }
    // Two quotes in a row in a tight list (no blank line between) would be
    // one: a definition that holds nothing ends the first, after an empty
    // line of it where it ends in a paragraph (the definition would go on
    // with that lazily).
    if (element.kind == MdElementKind::BlockQuote && after_quote && in_tight_list()) {
      if (ends_in_inline_content(index_ - 1)) {
        lines_.write('>');
        lines_.new_line();
      }
      write_empty_definition();
      lines_.new_line();
    }
    // An indented HTML block right after a list whose last item opens with
    // indented HTML, where that item's content starts no further in than
    // the block's blanks reach (its marker moves by one column at most
    // after the item before it): the block would go on in the item. A
    // definition that holds nothing ends the list first, with a blank line
    // after it where the block could not interrupt a paragraph.
    if (element.kind == MdElementKind::HtmlBlock && follows_list && last_list_html_width_ > 0 &&
        leading_blank_columns(index_ + 1) >= last_list_html_width_ &&
        (!in_tight_list() || !cannot_interrupt_paragraph(element))) {
      write_empty_definition();
      lines_.new_line();
      if (!in_tight_list()) lines_.new_line();
    }
    if (element.kind == MdElementKind::List) {
      // On its item's line a bullet list takes the other marker: "* * *"
      // would be a thematic break.
      const char avoid = on_item_line ? (lists_.empty() ? 0 : lists_.back().marker)
                         : follows_list ? last_list_marker_
                                        : 0;
      open_list(element, avoid);
    }
    switch (element.kind) {
      case MdElementKind::Paragraph:
        at_paragraph_start_ = true;
        start_inline_block(true);
        // The first paragraph of a callout goes on from its "[!NOTE]"
        // line for the reader of blocks: its first line could underline that.
        under_callout_line_ = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementStart &&
                              events_[index_ - 1].element->kind == MdElementKind::BlockQuote &&
                              events_[index_ - 1].element->callout.has_value();
        break;
      case MdElementKind::Heading:
        if (in_heading_) return fail("a heading starts inside another heading");
        in_heading_ = true;
        // Raw HTML or math that spans lines cannot stand in a heading of
        // one line: such a heading of level 1 or 2 gets an underline.
        setext_level_ = element.level <= 2 && heading_holds_line_end() ? element.level : 0;
        if (setext_level_ == 0) {
          lines_.write_repeated('#', element.level);
          lines_.write(' ');
        }
        start_inline_block(setext_level_ != 0);
        break;
      case MdElementKind::BlockQuote:
        // The quote opens with a marker line of its own; its first block
        // then pays the one break owed here.
        lines_.set_pending_breaks(1);
        if (!breaks_were_owed && !on_item_line) lines_.new_line();
        // On an item's marker line the quote's leading blank would move
        // the item's content a column further than its prefix.
        lines_.write(callout_line(element.callout).substr(on_item_line ? 1 : 0));
        lines_.push_prefix(QUOTE_PREFIX);
        containers_.push_back({false, static_cast<std::size_t>(-1), true});
        break;
      case MdElementKind::CodeBlock:
        if (element.form == CodeBlockForm::Indented && !follows_list && !follows_footnote &&
            !follows_indented_code && !opens_callout && !on_item_line &&
            !ends_definition_in_loose_item()) {
          code_block_ = OpenCode::Indented;
          lines_.push_prefix(SPACES.substr(0, 4));
          if (breaks_were_owed) {
            lines_.write(SPACES.substr(0, 4));
          } else {
            lines_.new_line();
          }
        } else {
          code_block_ = OpenCode::Fenced;
          // A backtick fence cannot carry an info string with a backtick in
          // it (the line would not open a code block when read back), so
          // such a block gets a tilde fence instead.
          fence_char_ = element.info_string().view().find('`') == std::string_view::npos
                            ? style_.fence_char
                            : '~';
          fence_size_ = fence_size_for_code_at(index_, fence_char_);
          if (!breaks_were_owed && !on_item_line) lines_.new_line();
          lines_.write_repeated(fence_char_, fence_size_);
          // An info string that begins with the fence's character would
          // lengthen the fence: a blank keeps them apart (the reader trims it).
          if (element.info_string().view().starts_with(fence_char_)) lines_.write(' ');
          // The reader takes backslash escapes and character references
          // out of an info string, as out of a destination.
          scratch_.clear();
          append_link_text(element.info_string().view(), "");
          write_info_string(scratch_);
          lines_.new_line();
        }
        break;
      case MdElementKind::ListItem:
        at_paragraph_start_ = true;
        start_inline_block(true);
        if (!lists_.empty()) {
          containers_.push_back(
              {lists_.back().tightness == Tightness::Tight, lists_.size() - 1});
        } else {
          containers_.push_back({});
        }
        if (!lists_.empty()) {
          const OpenList& list = lists_.back();
          // An HTML block that opens the item with blanks of its own starts
          // on the line after the marker: on the marker's line the reader
          // would take its blanks for the marker's.
          const bool html_below = opens_with_indented_html(index_);
          // The last item before an indented HTML block is indented four
          // columns, more than the block's at most three (not one that
          // begins with a blank line: its content starts two columns in).
          const bool last_before_html = list.ordinal < layout_.last_items.size() &&
                                        layout_.before_indented_html[list.ordinal] != 0 &&
                                        layout_.last_items[list.ordinal] == index_;
          // An empty item cannot interrupt the inline text before it (it
          // would be read as that text): it holds a definition instead,
          // which the reader takes off again.
          const bool empty = index_ + 1 < events_.size() &&
                             events_[index_ + 1].kind == MdEventKind::ElementEnd &&
                             events_[index_ + 1].end.kind == MdElementKind::ListItem;
          const bool empty_definition = empty && list.items == 1 && index_ >= 2 &&
                                        is_inline_event_or_task_marker(events_[index_ - 2]);
          char digits[24];
          std::size_t length = 0;
          if (list.number) {
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *list.number);
            (void)ec;  // 20 digits always fit
            length = static_cast<std::size_t>(end - digits);
          }
          // An empty last item begins with a blank line all the same: where
          // the block's blanks reach its content (a column past the
          // marker), it is indented as one that opens with indented HTML.
          const std::size_t marker_width = list.number ? length + 1 : 1;
          const bool empty_below =
              last_before_html && empty && !empty_definition &&
              leading_blank_columns(layout_.before_indented_html[list.ordinal] + 1) >=
                  marker_width + 1;
          const bool wide = !html_below && !empty_below && last_before_html;
          // Such an item cannot begin with a blank line (its content would
          // then start two columns in): a list, quote or code block that
          // opens it goes on its line.
          if (wide && index_ + 1 < events_.size() &&
              events_[index_ + 1].kind == MdEventKind::ElementStart) {
            const MdElementKind first = events_[index_ + 1].element->kind;
            list_on_item_line_ = list_on_item_line_ || first == MdElementKind::List ||
                                 first == MdElementKind::BlockQuote ||
                                 first == MdElementKind::CodeBlock;
          }
          // One that begins with a blank line gets its marker indented
          // instead, so that its content starts four columns in: by up to
          // the marker's width after an item (more would nest it in that
          // item), by up to three as a list's only item after anything else.
          const bool after_item = list.items > 1 ||
                                  (index_ >= 2 && events_[index_ - 2].kind == MdEventKind::ElementEnd &&
                                   events_[index_ - 2].end.kind == MdElementKind::List);
          const bool below = html_below || empty_below;  // nothing on the marker's line
          auto lead_for = [&](std::size_t width) -> std::size_t {
            if (!below || !last_before_html || width >= 3) return 0;
            return after_item ? std::min(3 - width, width) : 3 - width;
          };
          // On its footnote definition's marker line the reader would drop
          // the lead with the blanks after the marker: the definition opens
          // with an empty line instead.
          auto leave_definition_line = [&](std::size_t lead) {
            if (lead > 0 && list.items == 1 && index_ >= 2 &&
                events_[index_ - 2].kind == MdEventKind::ElementStart &&
                events_[index_ - 2].element->kind == MdElementKind::FootnoteDefinition &&
                lines_.line_so_far().ends_with("]: ")) {
              lines_.truncate(lines_.size() - 1);
              lines_.new_line();
            }
          };
          // Blanks after the marker that keep the item's lazy math lines
          // out of it (see lazy_math_reach).
          const auto gap_for = [&](std::size_t gap, std::size_t lead, std::size_t marker) {
            if (wide || below || lead > 0 || lines_.prefixes().find('>') != std::string_view::npos)
              return gap;
            const std::size_t reach = lazy_math_reach();
            const std::size_t width = lines_.prefixes().size() + marker + gap;
            if (reach <= width || gap + reach - width > 4) return gap;
            return gap + reach - width;
          };
          std::size_t width = 0;
          if (!list.number) {
            const std::size_t lead = lead_for(1);
            leave_definition_line(lead);
            const std::size_t gap = wide ? 3 : gap_for(1, lead, 1);
            width = wide ? 4 : 1 + gap + lead;
            lines_.push_prefix(SPACES.substr(0, width));
            lines_.write(SPACES.substr(0, lead));
            lines_.write(list.marker);
            if (!below) lines_.write(SPACES.substr(0, gap));
          } else {
            const std::size_t lead = lead_for(length + 1);
            const std::size_t gap =
                wide && length < 2 ? 3 - length : gap_for(1, lead, length + 1);
            leave_definition_line(lead);
            width = lead + length + 1 + gap;
            lines_.push_prefix(SPACES.substr(0, width));
            lines_.write(SPACES.substr(0, lead));
            lines_.write(std::string_view(digits, length));
            lines_.write(list.marker);
            if (!below) lines_.write(SPACES.substr(0, gap));
          }
          // After inline text such an item would look empty, which cannot
          // interrupt a paragraph: a definition that holds nothing goes on
          // its marker's line (the HTML block, of a kind that interrupts
          // a paragraph, ends it).
          if (html_below && list.items == 1 && index_ >= 2 &&
              is_inline_event_or_task_marker(events_[index_ - 2]) &&
              html_block_start_kind_of_line(html_block_head(index_ + 2)) != 0) {
            lines_.write(' ');
            write_empty_definition();
          }
          if (html_below) lines_.new_line();
          if (below && last_before_html) lists_.back().html_item_width = width;
          if (empty_definition) write_empty_definition();
        }
        break;
      case MdElementKind::FootnoteDefinition:
        lines_.push_prefix(SPACES.substr(0, 4));
        lines_.write("[^");
        lines_.write(element.label().view());
        if (opens_with_indented_html(index_)) {
          lines_.write("]:");  // its blanks would go with the marker, as in a list item
          lines_.new_line();
        } else {
          lines_.write("]: ");
          if (empty_definition_loosens_list()) write_empty_definition();
        }
        containers_.push_back({});
        break;
      case MdElementKind::Table:
        table_alignments_ = &element.alignments();
        break;
      case MdElementKind::TableCell:
        cell_width_ = 0;
        in_table_cell_ = true;
        cell_blocks_ = 0;
        cell_code_ = 0;
        lines_.write('|');
        start_inline_block(false);
        break;
      case MdElementKind::Emphasis:
      case MdElementKind::StrongEmphasis:
        note_token();
        emphasis_tokens_.push_back(emphasis_token(element.kind == MdElementKind::StrongEmphasis));
        lines_.write(emphasis_tokens_.back());
        last_token_char_ = emphasis_tokens_.back().front();
        token_end_ = lines_.size();
        break;
      case MdElementKind::Strikethrough:
        note_token();
        open_tilde_seen_ = true;
        tilde_tokens_.push_back(tilde_token());
        lines_.write(tilde_tokens_.back());
        token_end_ = lines_.size();
        break;
      case MdElementKind::Link:
      case MdElementKind::Image: {
        const bool image = element.kind == MdElementKind::Image;
        const bool autolink = !image && (element.link_kind == LinkKind::UriAutolink ||
                                         element.link_kind == LinkKind::EmailAutolink);
        lines_.write(autolink ? "<" : image ? "![" : "[");
        (image ? open_images_ : open_links_)
            .push_back({&element, lines_.size(), at_line_start_before_start_});
        if (autolink) ++in_autolink_;
        break;
      }
      case MdElementKind::List:
        break;
      case MdElementKind::HtmlBlock:
        open_html_ = false;
        html_start_ = lines_.size();
        html_after_open_html_ = after_open_html;
        break;
      case MdElementKind::TableHeader:
      case MdElementKind::TableRow:
      case MdElementKind::FrontmatterBlock:
        break;
    }
    return true;
  }

  // Blocks inside a table cell, as an embed leaves them there: the cell
  // must stay on its row, so a block writes no marker, prefix or line end
  // of its own. Blocks are set apart by one space, a code block's text is
  // written as a code span, and the line ends of code, math and HTML
  // become spaces. The blocks do not read back as blocks; the table reads
  // back as the same table.
  void start_in_cell(MdElementKind kind) {
    ++cell_blocks_;
    write_cell_separator();
    switch (kind) {
      case MdElementKind::Paragraph:
      case MdElementKind::Heading:
      case MdElementKind::ListItem:
      case MdElementKind::TableCell:
        start_inline_block(false);
        break;
      case MdElementKind::CodeBlock:
        ++cell_code_;
        break;
      case MdElementKind::List:
        // The layout counts every list; the ones after this keep their entries.
        ++list_ordinal_;
        break;
      default:
        break;
    }
  }

  void end_in_cell(MdElementKind kind) {
    --cell_blocks_;
    if (kind == MdElementKind::CodeBlock && cell_code_ > 0) --cell_code_;
    separate_from_next();
  }

  // After a block in a cell: the cell's own text after an embed is set
  // apart from the embed's last block by a space, unless it starts with a
  // blank. The end of a block, a cell or an emphasis around the embed needs
  // none (before a closing delimiter a space would keep it from closing),
  // and a block that follows writes its own.
  void separate_from_next() {
    if (index_ + 1 >= events_.size()) return;
    const MdEvent& next = events_[index_ + 1];
    if (!is_inline_event(next) || next.kind == MdEventKind::ElementEnd ||
        next.kind == MdEventKind::SoftLineBreak || next.kind == MdEventKind::HardLineBreak) {
      return;
    }
    if (next.kind == MdEventKind::Text && !next.text.empty() && is_blank(next.text.view().front())) {
      return;
    }
    write_cell_separator();
  }

  // One space, unless the cell is still empty or already ends in a blank.
  void write_cell_separator() {
    const char last = lines_.last_char();
    if (last == '|' || is_blank(last)) return;
    lines_.write(' ');
    if (cell_width_) ++*cell_width_;
  }

  // `s` on one line where it stands inside a table cell: each run of line
  // ends becomes one space (none at the end). Elsewhere `s`.
  std::string_view on_cell_line(std::string_view s) {
    if (!in_table_cell_ || s.find_first_of("\n\r") == std::string_view::npos) return s;
    cell_line_.clear();
    for (char ch : s) {
      if (ch != '\n' && ch != '\r') {
        cell_line_.push_back(ch);
      } else if (!cell_line_.empty() && cell_line_.back() != ' ') {
        cell_line_.push_back(' ');
      }
    }
    while (!cell_line_.empty() && cell_line_.back() == ' ') cell_line_.pop_back();
    return cell_line_;
  }

  // A list directly after another list of the same kind takes the other
  // marker, or the reader would join the two; `avoid` is that marker.
  void open_list(const MdElement& element, char avoid) {
    OpenList list;
    list.number = element.start();
    if (!element.start()) {
      const char other = style_.bullet_char == '-' ? '*' : '-';
      list.marker = avoid == style_.bullet_char ? other : style_.bullet_char;
    } else {
      const char other = style_.ordered_delimiter == ')' ? '.' : ')';
      list.marker = avoid == style_.ordered_delimiter ? other : style_.ordered_delimiter;
    }
    list.tightness =
        list_ordinal_ < layout_.lists.size() ? layout_.lists[list_ordinal_] : Tightness::Unknown;
    list.ordinal = list_ordinal_;
    ++list_ordinal_;
    lists_.push_back(list);
    containers_.push_back({list.tightness == Tightness::Tight, lists_.size() - 1});
  }

  // The delimiter of an emphasis: the style's ("*" or "**"), or "_" (or
  // "__") where the layout wants the other character and the sides allow
  // it, unless the token it touches already uses "_".
  std::string_view emphasis_token(bool strong) {
    if (way_.tokens == Tokens::Html) return strong ? "<strong>" : "<em>";
    const std::string_view stars = strong ? style_.strong_token : style_.emphasis_token;
    const std::string_view underscores = strong ? "__" : "_";
    const std::vector<EmphasisLayout>& all = layout_.emphasis;
    while (emphasis_cursor_ < all.size() && all[emphasis_cursor_].start < index_) ++emphasis_cursor_;
    if (emphasis_cursor_ >= all.size() || all[emphasis_cursor_].start != index_) return stars;
    const std::size_t ordinal = block_emphasis_++;
    if (block_ < emphasis_counts_.size()) emphasis_counts_[block_] = block_emphasis_;
    if (way_.tokens == Tokens::ByChoice) {
      return chars_ != nullptr && ordinal < chars_->size() && (*chars_)[ordinal] != 0 ? underscores
                                                                                   : stars;
    }
    if (way_.tokens == Tokens::AllStars) return stars;
    if (way_.tokens == Tokens::AllUnderscores) return underscores;
    if (way_.tokens == Tokens::StarsFirstByGroups || way_.tokens == Tokens::UnderscoresFirstByGroups) {
      const MdEvent& previous = events_[index_ > 0 ? index_ - 1 : 0];
      const bool in_group = index_ > 0 && previous.kind == MdEventKind::ElementStart &&
                            is_emphasis(previous.element->kind) && !emphasis_tokens_.empty();
      if (in_group) return emphasis_tokens_.back().front() == '_' ? underscores : stars;
      const bool odd = block_groups_++ % 2 == 1;
      return odd == (way_.tokens == Tokens::StarsFirstByGroups) ? underscores : stars;
    }
    if (way_.tokens == Tokens::StarsFirstByChains || way_.tokens == Tokens::UnderscoresFirstByChains) {
      // A start that touches the token before it (the start of the one
      // around it, or the end of one before it) joins that token's run.
      const MdEvent& previous = events_[index_ > 0 ? index_ - 1 : 0];
      const bool in_chain = index_ > 0 && is_run_token(previous) && last_token_char_ != 0 &&
                            !is_strike_token(previous);
      if (in_chain) return last_token_char_ == '_' ? underscores : stars;
      const bool odd = block_groups_++ % 2 == 1;
      return odd == (way_.tokens == Tokens::StarsFirstByChains) ? underscores : stars;
    }
    if (way_.tokens == Tokens::StarsFirstByTurns || way_.tokens == Tokens::UnderscoresFirstByTurns) {
      const bool odd = emphasis_tokens_.size() % 2 == 1;
      return odd == (way_.tokens == Tokens::StarsFirstByTurns) ? underscores : stars;
    }
    const EmphasisLayout& l = all[emphasis_cursor_];
    if (way_.tokens == Tokens::UnderscoreWherePossible) {
      const bool after_underscore = index_ > 0 && is_run_token(events_[index_ - 1]) &&
                                    last_token_char_ == '_';
      return l.underscore_ok && !after_underscore ? underscores : stars;
    }
    if (!(l.wants_other || l.for_child) || !l.underscore_ok) return stars;
    // The one around it keeps "*" on the side where they touch; that side
    // must then not be inside a word, or the "*" could no longer open
    // (or close) there.
    if (l.wants_other && l.parent < all.size() &&
        ((l.touches_start && !all[l.parent].before_ok) || (l.touches_end && !all[l.parent].after_ok)))
      return stars;
    const MdEvent& previous = events_[index_ > 0 ? index_ - 1 : 0];
    const bool touches_previous =
        index_ > 0 &&
        ((previous.kind == MdEventKind::ElementStart && is_emphasis(previous.element->kind)) ||
         (previous.kind == MdEventKind::ElementEnd && is_emphasis(previous.end.kind)));
    if (touches_previous && last_token_char_ == '_') return stars;
    if (l.parent < all.size() && !emphasis_tokens_.empty() && emphasis_tokens_.back().front() == '_')
      return stars;
    return underscores;
  }

  bool end(const MdElementEnd& end, bool was_after_open_line) {
    if ((end.kind == MdElementKind::Paragraph || end.kind == MdElementKind::Heading ||
         end.kind == MdElementKind::TableCell) &&
        open_inline_blocks_ > 0) {
      --open_inline_blocks_;
    }
    if (end.kind == MdElementKind::Paragraph || end.kind == MdElementKind::Heading ||
        end.kind == MdElementKind::TableCell || end.kind == MdElementKind::ListItem) {
      end_inline_block();
    }
    if (cell_blocks_ > 0 && !is_inline_element(end.kind)) {
      end_in_cell(end.kind);
      return true;
    }
    switch (end.kind) {
      case MdElementKind::Paragraph:
        lines_.owe(style_.breaks_after_paragraph);
        break;
      case MdElementKind::Heading:
        if (!in_heading_) return fail("a heading ends while no heading is open");
        in_heading_ = false;
        if (setext_level_ != 0) {
          lines_.new_line();
          lines_.write(setext_level_ == 1 ? "===" : "---");
          setext_level_ = 0;
        }
        lines_.owe(style_.breaks_after_heading);
        break;
      case MdElementKind::BlockQuote:
        lines_.pop_prefix();
        pop_container();
        last_quote_end_ = index_;
        last_quote_prefixes_.assign(lines_.prefixes());
        lines_.owe(style_.breaks_after_block_quote);
        break;
      case MdElementKind::CodeBlock:
        lines_.owe(style_.breaks_after_code_block);
        if (was_after_open_line) lines_.new_line();
        if (code_block_ == OpenCode::Fenced) {
          lines_.write_repeated(fence_char_, fence_size_);
        } else if (code_block_ == OpenCode::Indented) {
          lines_.pop_prefix();
        }
        indented_code_ended_ = code_block_ == OpenCode::Indented;
        code_block_ = OpenCode::None;
        break;
      case MdElementKind::HtmlBlock:
        lines_.owe(style_.breaks_after_html_block);
        open_html_ = !containers_.empty() && html_block_runs_on();
        open_html_quote_ = NO_QUOTE;
        for (std::size_t c = containers_.size(); open_html_ && c > 0; --c) {
          if (containers_[c - 1].quote) {
            open_html_quote_ = c - 1;
            break;
          }
        }
        ends_in_html_ = containers_.empty() && html_block_runs_on();
        break;
      case MdElementKind::List:
        if (!lists_.empty()) {
          last_list_marker_ = lists_.back().marker;
          last_list_html_width_ = lists_.back().html_item_width;
          lists_.pop_back();
          pop_container();
        }
        if (lists_.empty()) lines_.owe(open_html_ ? 1 : style_.breaks_after_list);
        break;
      case MdElementKind::ListItem:
        lines_.pop_prefix();
        pop_container();
        lines_.owe(style_.breaks_after_other);
        break;
      case MdElementKind::FootnoteDefinition:
        lines_.pop_prefix();
        pop_container();
        // What follows an empty definition must not go on on its line.
        lines_.owe(style_.breaks_after_other);
        break;
      case MdElementKind::Table:
        lines_.owe(style_.breaks_after_table);
        table_alignments_ = nullptr;
        cell_widths_.clear();
        break;
      case MdElementKind::TableHeader:
        lines_.owe(style_.breaks_after_other);
        lines_.write('|');
        lines_.new_line();
        write_delimiter_row();
        break;
      case MdElementKind::TableRow:
        lines_.owe(style_.breaks_after_other);
        lines_.write('|');
        break;
      case MdElementKind::TableCell:
        cell_widths_.push_back(cell_width_.value_or(0));
        cell_width_.reset();
        in_table_cell_ = false;
        break;
      case MdElementKind::Emphasis:
      case MdElementKind::StrongEmphasis:
        note_token();
        if (emphasis_tokens_.empty()) {
          note_before_closing_token();
          lines_.write(end.kind == MdElementKind::Emphasis ? style_.emphasis_token
                                                           : style_.strong_token);
          last_token_char_ = style_.emphasis_token[0];
          token_end_ = lines_.size();
        } else {
          write_closing_token(emphasis_tokens_.back());
          last_token_char_ = emphasis_tokens_.back().front();
          emphasis_tokens_.pop_back();
        }
        break;
      case MdElementKind::Strikethrough:
        note_token();
        if (tilde_tokens_.empty()) {
          note_before_closing_token();
          lines_.write("~~");
          token_end_ = lines_.size();
        } else {
          write_closing_token(tilde_tokens_.back());
          tilde_tokens_.pop_back();
        }
        break;
      case MdElementKind::Link:
        if (open_links_.empty()) return fail("a link ends while no link is open");
        close_link(open_links_.back(), /*image=*/false);
        open_links_.pop_back();
        break;
      case MdElementKind::Image:
        if (open_images_.empty()) return fail("an image ends while no image is open");
        close_link(open_images_.back(), /*image=*/true);
        open_images_.pop_back();
        break;
      case MdElementKind::FrontmatterBlock:
        break;
    }
    return true;
  }

  // An info string as escaped; the reader trims blanks at its ends, so
  // those are character references.
  void write_info_string(std::string_view info) {
    std::size_t begin = 0;
    while (begin < info.size() && is_blank(info[begin])) ++begin;
    std::size_t end = info.size();
    while (end > begin && is_blank(info[end - 1])) --end;
    const auto references = [&](std::string_view blanks) {
      for (char c : blanks) lines_.write(c == ' ' ? "&#32;" : "&#9;");
    };
    references(info.substr(0, begin));
    lines_.write(info.substr(begin, end - begin));
    references(info.substr(end));
  }

  // The character the closing token that is written next comes after.
  void note_before_closing_token() {
    const std::size_t size = lines_.size();
    before_closing_token_ = lines_.at_line_start()
                                ? U'\n'
                                : last_code_point(lines_.written_since(size > 4 ? size - 4 : 0));
  }

  // A line break inside a heading or a cell is a space. Right inside an
  // emphasis or strikethrough token a blank would keep the token from
  // opening or closing, so there it is a character reference.
  void write_break_as_space() {
    const bool inside_token = run_token_beside(/*after=*/false, MdEventKind::ElementStart) ||
                              run_token_beside(/*after=*/true, MdEventKind::ElementEnd);
    lines_.write(inside_token ? "&#32;" : " ");
  }

  // Whether the event right before (or after) the current one is an
  // emphasis or strikethrough token of `kind` (its start or its end).
  bool run_token_beside(bool after, MdEventKind kind) const {
    if (after ? index_ + 1 >= events_.size() : index_ == 0) return false;
    const MdEvent& e = events_[after ? index_ + 1 : index_ - 1];
    return e.kind == kind && is_run_token(e);
  }

  // The token that ends an emphasis or strikethrough: its opening
  // delimiter again, or the end tag of its HTML element.
  void write_closing_token(std::string_view opening) {
    note_before_closing_token();
    if (opening.starts_with('<')) {
      lines_.write("</");
      lines_.write(opening.substr(1));
    } else {
      lines_.write(opening);
    }
    token_end_ = lines_.size();
  }

  // After the inline content that a tight list item holds directly (not
  // after that of a paragraph, heading or cell that is still open, as an
  // embed leaves it: there the block goes on on the same line).
  // A task marker counts: on its line a block would be read as the text
  // after it.
  bool follows_inline() const {
    return open_inline_blocks_ == 0 && index_ > 0 &&
           is_inline_event_or_task_marker(events_[index_ - 1]);
  }

  void pop_container() {
    if (!containers_.empty()) containers_.pop_back();
  }

  // An emphasis or strikethrough token is written: the block is unsure
  // when the token touches another one or a literal run character.
  void note_token() {
    if (block_ >= blocks_.size()) return;
    block_has_token_ = true;
    const MdEvent& token = events_[index_];
    const MdElementKind k =
        token.kind == MdEventKind::ElementStart ? token.element->kind : token.end.kind;
    blocks_[block_] |= k == MdElementKind::Strikethrough ? BLOCK_STRIKETHROUGH : BLOCK_EMPHASIS;
    const bool touches_before =
        index_ > 0 && (is_run_token(events_[index_ - 1]) ||
                       (events_[index_ - 1].kind == MdEventKind::Text &&
                        !events_[index_ - 1].text.empty() &&
                        is_run_char(events_[index_ - 1].text.view().back())));
    const bool touches_after =
        index_ + 1 < events_.size() &&
        (is_run_token(events_[index_ + 1]) ||
         (events_[index_ + 1].kind == MdEventKind::Text && !events_[index_ + 1].text.empty() &&
          is_run_char(events_[index_ + 1].text.view().front())));
    // Strikethrough inside strikethrough reads by the run lengths.
    const bool nested_strike = !tilde_tokens_.empty() && events_[index_].kind == MdEventKind::ElementStart &&
                               events_[index_].element->kind == MdElementKind::Strikethrough;
    // An opening token with the same kind of character on both sides
    // (both punctuation, or both letters) could also close an emphasis
    // that is open around it.
    bool could_close = false;
    if (token.kind == MdEventKind::ElementStart && !emphasis_tokens_.empty()) {
      const std::size_t size = lines_.size();
      const char32_t before = lines_.at_line_start()
                                  ? U'\n'
                                  : last_code_point(lines_.written_since(size > 4 ? size - 4 : 0));
      const md::DelimiterRun run = md::classify_delimiter_run('*', 1, before, next_written());
      could_close = run.can_open && run.can_close;
    }
    if (touches_before || touches_after || block_has_bare_run_ || nested_strike || could_close) {
      blocks_[block_] |= BLOCK_UNSURE;
    }
  }

  // True when a token comes right after (or before) the current text,
  // or only texts of delimiter characters stand between them.
  bool token_touches(bool after) const {
    std::size_t j = index_;
    for (int steps = 0; steps < 8; ++steps) {
      if (after ? j + 1 >= events_.size() : j == 0) return false;
      j = after ? j + 1 : j - 1;
      const MdEvent& e = events_[j];
      if (is_run_token(e)) return true;
      if (e.kind != MdEventKind::Text || e.text.empty()) return false;
      for (char c : e.text.view()) {
        if (!is_run_char(c)) return false;
      }
    }
    return false;
  }

  // At a heading's start: whether raw HTML or math in it holds a line
  // end. The scan ends at the heading's end, so each event is looked at
  // once more.
  bool heading_holds_line_end() const {
    for (std::size_t j = index_ + 1; j < events_.size(); ++j) {
      const MdEvent& e = events_[j];
      if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Heading) return false;
      const bool source = e.kind == MdEventKind::RawHtml || e.kind == MdEventKind::MathInline ||
                          e.kind == MdEventKind::MathDisplay;
      if (source && e.text.view().find('\n') != std::string_view::npos) return true;
    }
    return false;
  }

  // The token of a strikethrough that starts now.
  std::string_view tilde_token() const {
    if (way_.tokens == Tokens::Html) return "<del>";
    const bool odd = tilde_tokens_.size() % 2 == 1;
    switch (way_.tildes) {
      case Tildes::Two:
        return "~~";
      case Tildes::OneThenTwo:
        return odd ? "~~" : "~";
      case Tildes::TwoThenOne:
        return odd ? "~" : "~~";
    }
    return "~~";
  }

  void note_bare_run() {
    if (block_ >= blocks_.size()) return;
    block_has_bare_run_ = true;
    if (block_has_token_) blocks_[block_] |= BLOCK_UNSURE;
  }

  // A paragraph, heading, table cell or list item begins: its first line
  // starts here, and what the rest of the block holds is not known yet.
  void start_inline_block(bool block_syntax) {
    enclosing_blocks_.push_back(current_block_state());
    block_ = blocks_.size();
    blocks_.push_back(0);
    block_has_token_ = false;
    block_has_bare_run_ = false;
    way_ = block_ < ways_.size() ? ways_[block_].way : RunWay{};
    chars_ = block_ < ways_.size() ? &ways_[block_].chars : nullptr;
    block_emphasis_ = 0;
    block_groups_ = 0;
    emphasis_counts_.push_back(0);
    at_line_start_ = true;
    first_line_ = true;
    under_callout_line_ = false;
    block_syntax_ = block_syntax;
    lookahead_until_ = 0;
    open_tilde_seen_ = false;
  }

  // What the writer keeps of the inline block it is in.
  struct BlockState {
    std::size_t block;
    RunWay way;
    const std::vector<std::uint8_t>* chars;
    std::size_t emphasis;
    std::size_t groups;
    bool has_token;
    bool has_bare_run;
  };

  BlockState current_block_state() const {
    return {block_, way_, chars_, block_emphasis_, block_groups_, block_has_token_,
            block_has_bare_run_};
  }

  // An inline block ends: the text after it belongs to the block around
  // it again (the text a list item holds after a heading in it), which the
  // read-back numbers as that block, not as the one that ended.
  void end_inline_block() {
    if (enclosing_blocks_.empty()) return;
    const BlockState& s = enclosing_blocks_.back();
    block_ = s.block;
    way_ = s.way;
    chars_ = s.chars;
    block_emphasis_ = s.emphasis;
    block_groups_ = s.groups;
    block_has_token_ = s.has_token;
    block_has_bare_run_ = s.has_bare_run;
    enclosing_blocks_.pop_back();
  }

  // Raw HTML as its source. A later line of it that begins with what
  // could start a block of its own (an HTML block, a heading, a quote, a
  // list item, a footnote definition, a fence, a thematic break or
  // underline) would end the paragraph there: four spaces of indentation
  // keep it in (the reader strips them).
  void write_raw_html(std::string_view html) {
    if (!block_syntax_ || html.find('\n') == std::string_view::npos) {
      lines_.write_lines(html);
      return;
    }
    std::size_t from = 0;
    while (true) {
      const std::size_t lf = html.find('\n', from);
      const std::string_view line = html.substr(from, lf == std::string_view::npos ? lf : lf - from);
      if (from > 0 && !line.empty() &&
          std::string_view("<#>-+*=~`|: \t").find(line.front()) != std::string_view::npos) {
        lines_.write(SPACES.substr(0, 4));
      } else if (from > 0 && !line.empty() && is_ascii_digit(line.front())) {
        lines_.write(SPACES.substr(0, 4));
      } else if (from > 0 && line.starts_with("[^") && line.find("]:") != std::string_view::npos) {
        lines_.write(SPACES.substr(0, 4));  // a footnote definition's start
      }
      lines_.write(line);
      if (lf == std::string_view::npos) return;
      lines_.new_line();
      from = lf + 1;
    }
  }

  // The lines of math inside a quote, list item or footnote definition. A
  // later line that reads as a setext underline ("--", "==") or a table's
  // delimiter row ("|---|--") can only have been a lazy continuation line
  // in the note: after the prefixes it would make the paragraph a heading or
  // a table, so it is written without them.
  void write_math_lines(std::string_view math) {
    std::size_t from = 0;
    while (true) {
      const std::size_t lf = math.find('\n', from);
      const std::string_view line =
          math.substr(from, lf == std::string_view::npos ? lf : lf - from);
      lines_.write(line);
      if (lf == std::string_view::npos) return;
      from = lf + 1;
      // The last line goes on with the closing "$", so it is no underline.
      const std::size_t next_lf = math.find('\n', from);
      const std::string_view next = math.substr(from, next_lf - from);
      if (!lines_.prefixes().empty() && tab_reaches_code_only_alone(next)) {
        lines_.new_lazy_line();
      } else if (next_lf == std::string_view::npos || !is_underline_or_delimiter_row(next)) {
        lines_.new_line();
      } else if (!lines_.prefixes().empty()) {
        lines_.new_lazy_line();
      } else {
        keep_header_cells(next);
        lines_.new_line();
      }
    }
  }

  // A paragraph line followed by a line of math that reads as a table's
  // delimiter row would become the table's header row if it made as many
  // cells. The note's line did not (the reader made no table there), but
  // the escapes written on the line may differ from the note's: one "|"
  // of a text on it gets or loses its backslash, which a paragraph reads
  // the same and which changes the count by one.
  void keep_header_cells(std::string_view next) {
    if (!md::parse_delimiter_row(next, row_alignments_, row_cells_)) return;
    const std::size_t columns = row_alignments_.size();
    md::split_row(lines_.line_so_far(), row_cells_);
    if (row_cells_.size() == columns) lines_.toggle_text_bar();
  }

  // A tab in the blanks a line of math begins with reaches the next tab
  // stop, which lies nearer after the prefixes than at the line's start:
  // there the rest of the line may begin a block (a nested quote, an item)
  // when it begins with one of the characters that can,
  // at the start it is indented as code, which cannot interrupt the
  // paragraph. The note's line was a lazy continuation; so is the line
  // written.
  bool tab_reaches_code_only_alone(std::string_view line) const {
    const std::size_t start = lines_.prefixes().size();
    std::size_t column = start;
    std::size_t alone = 0;
    std::size_t i = 0;
    bool tab = false;
    for (; i < line.size() && is_blank(line[i]); ++i) {
      tab = tab || line[i] == '\t';
      column = column_after_blank(column, line[i]);
      alone = column_after_blank(alone, line[i]);
    }
    if (!tab || i == line.size() || column - start >= 4 || alone < 4) return false;
    // What may begin a block (a letter begins none).
    return std::string_view("<#>-+*=_~`|:[").find(line[i]) != std::string_view::npos ||
           is_ascii_digit(line[i]);
  }

  // A later line of math in the item's text that reads as an underline
  // or delimiter row is written lazily, without the prefixes (see
  // write_math_lines); with as many blanks of its own as the prefixes are
  // wide it would still go into the item, and underline its text or make
  // it a table. Returns one more than the most blanks such a line begins
  // with (0 for none): the columns the item's content must start past.
  // Looks at the item's text up to its first block of another kind, so
  // every event is looked at once.
  std::size_t lazy_math_reach() const {
    std::size_t reach = 0;
    for (std::size_t j = index_ + 1; j < events_.size(); ++j) {
      const MdEvent& e = events_[j];
      if (e.kind == MdEventKind::ElementStart && !is_inline_element(e.element->kind) &&
          e.element->kind != MdElementKind::Paragraph) {
        break;
      }
      if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::ListItem) break;
      if (e.kind != MdEventKind::MathInline && e.kind != MdEventKind::MathDisplay) continue;
      const std::string_view math = e.text.view();
      std::size_t from = math.find('\n');
      while (from != std::string_view::npos) {
        const std::size_t next_lf = math.find('\n', from + 1);
        if (next_lf == std::string_view::npos) break;  // the last line ends with "$"
        const std::string_view line = math.substr(from + 1, next_lf - from - 1);
        if (is_underline_or_delimiter_row(line)) {
          reach = std::max(reach, line.find_first_not_of(' ') + 1);
        }
        from = next_lf;
      }
    }
    return reach;
  }

  // Up to three spaces, then "=" and blanks only, or "-", "|", ":" and
  // blanks with at least one "-".
  static bool is_underline_or_delimiter_row(std::string_view line) {
    std::size_t i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ') ++i;
    const std::string_view rest = line.substr(i);
    if (rest.empty()) return false;
    if (rest.front() == '=') return rest.find_first_not_of("= \t") == std::string_view::npos;
    return rest.find('-') != std::string_view::npos &&
           rest.find_first_not_of("-|: \t") == std::string_view::npos;
  }

  // ---- Texts -------------------------------------------------------------

  void text(std::string_view t, bool was_at_paragraph_start, bool was_at_line_start,
            bool follows_shortcut, bool follows_line_start_ref) {
    if (cell_code_ > 0) {
      const std::string_view code = on_cell_line(t);
      if (code.empty()) return;
      write_cell_separator();
      code_span(code);
      return;
    }
    if (cell_width_) *cell_width_ += code_points(t);
    flush();
    after_open_line_ = t.empty() || t.back() != '\n';
    if (code_block_ != OpenCode::None || in_autolink_ > 0 || t.empty()) {
      lines_.write_lines(t);
      return;
    }
    write_escaped(t, was_at_paragraph_start || was_at_line_start, follows_shortcut,
                  follows_line_start_ref);
  }

  // The character that the reader sees right after this text: the next
  // event's first written character, a line feed for a line or block end.
  char32_t next_written() const {
    if (index_ + 1 >= events_.size()) return U'\n';
    const MdEvent& e = events_[index_ + 1];
    switch (e.kind) {
      case MdEventKind::Text:
        if (e.text.empty()) return U'\n';
        return following_written(e.text.view(), 0);
      case MdEventKind::CodeSpan:
        return U'`';
      case MdEventKind::MathInline:
      case MdEventKind::MathDisplay:
        return U'$';
      case MdEventKind::RawHtml:
        return U'<';
      case MdEventKind::FootnoteRef:
        return U'[';
      case MdEventKind::ElementStart:
      case MdEventKind::ElementEnd: {
        const MdElementKind k =
            e.kind == MdEventKind::ElementStart ? e.element->kind : e.end.kind;
        if (k == MdElementKind::Emphasis || k == MdElementKind::StrongEmphasis) return U'*';
        if (k == MdElementKind::Strikethrough) return U'~';
        if (k == MdElementKind::Link || k == MdElementKind::Image)
          return e.kind == MdEventKind::ElementStart ? U'[' : U']';
        return U'\n';
      }
      default:
        return U'\n';
    }
  }

  // True when the line ends right after this text: a line break or the
  // end of a block follows. (A block that starts inside inline content, as
  // an embed leaves it, goes on on the same line.)
  bool line_ends_after() const {
    if (index_ + 1 >= events_.size()) return true;
    const MdEvent& e = events_[index_ + 1];
    return e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak ||
           ends_block(e);
  }

  static bool begins_block(const MdEvent& e) {
    return (e.kind == MdEventKind::ElementStart && !is_inline_element(e.element->kind)) ||
           e.kind == MdEventKind::ThematicBreak;
  }

  // A block's end, or the start of a block (or a thematic break) after the
  // inline content of a tight list item: either way the line ends.
  static bool ends_block(const MdEvent& e) {
    return (e.kind == MdEventKind::ElementEnd && !is_inline_element(e.end.kind)) || begins_block(e);
  }

  // Where a backslash must go so that a paragraph line beginning with the
  // current text does not begin a block (a list item, a setext underline, a
  // thematic break, a fence, a table delimiter row): sets the pending escape
  // to that event and position. The first line of a paragraph can begin any
  // block; a later line only one that interrupts a paragraph. Characters of
  // ESCAPE_AT_START get their backslash anyway. The line is read from this
  // text and the texts after it, up to LINE_HEAD_LIMIT bytes (what decides
  // is at the line's start, or is a line of only a few characters).
  void find_block_start_escape(std::string_view t) {
    const char c = t.front();
    if (c != '-' && c != '+' && c != '=' && c != '~' && c != ':' && !is_ascii_digit(c)) return;
    std::string& line = line_head_;
    line.assign(t.substr(0, LINE_HEAD_LIMIT));
    std::vector<std::size_t>& starts = line_head_starts_;
    starts.assign(1, 0);
    std::size_t j = index_ + 1;
    bool truncated = t.size() > LINE_HEAD_LIMIT;
    for (; !truncated && j < events_.size() && events_[j].kind == MdEventKind::Text; ++j) {
      const std::string_view v = events_[j].text.view();
      starts.push_back(line.size());
      if (line.size() + v.size() > LINE_HEAD_LIMIT) truncated = true;
      line.append(v.substr(0, LINE_HEAD_LIMIT - line.size()));
    }
    bool ends = false;
    if (!truncated) {
      if (j >= events_.size()) {
        ends = true;
      } else {
        const MdEvent& e = events_[j];
        ends = e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak ||
               ends_block(e);
      }
    }
    const std::size_t at = block_start_escape(line, ends);
    if (at == std::string_view::npos) return;
    std::size_t k = starts.size() - 1;
    while (starts[k] > at) --k;
    pending_escape_event_ = index_ + k;
    pending_escape_at_ = at - starts[k];
  }

  // The position in `line` (the start of a paragraph line, `ends` when the
  // line ends after it) that needs a backslash, or npos.
  std::size_t block_start_escape(std::string_view t, bool ends) const {
    const char c = t.front();
    auto only = [&](std::string_view chars) {
      return t.find_first_not_of(chars) == std::string_view::npos;
    };
    // Something other than blanks on the line after position `from`.
    auto content_after = [&](std::size_t from) {
      return t.find_first_not_of(" \t", from) != std::string_view::npos || !ends;
    };
    if (c == '-' || c == '+') {
      // A list item; an empty one cannot interrupt a paragraph.
      if (t.size() == 1 ? ends && first_line_ : is_blank(t[1]) && (first_line_ || content_after(2)))
        return 0;
      if (c == '-' && ends && only("- \t")) return 0;  // a thematic break or an underline
    }
    const bool later_line = !first_line_ || under_callout_line_;
    if (c == '=' && later_line && ends && only("= \t")) return 0;
    if (t.rfind("~~~", 0) == 0) return 0;
    if ((c == '-' || c == ':') && later_line && ends && only("-:| \t") &&
        t.find('|') != std::string_view::npos && t.find('-') != std::string_view::npos) {
      return 0;
    }
    if (is_ascii_digit(c)) {
      std::size_t n = 0;
      while (n < t.size() && n < 10 && is_ascii_digit(t[n])) ++n;
      if (n <= 9 && n < t.size() && (t[n] == '.' || t[n] == ')')) {
        const bool marker_ends = n + 1 == t.size() ? ends : is_blank(t[n + 1]);
        if (marker_ends) {
          if (first_line_) return n;
          const bool is_one = t.find_first_not_of('0') == n - 1 && t[n - 1] == '1';
          if (is_one && n + 1 < t.size() && content_after(n + 1)) return n;
        }
      }
    }
    return std::string_view::npos;
  }

  // Writes a text with the escapes its characters need where it stands.
  void write_escaped(std::string_view t, bool at_line_start, bool follows_shortcut,
                     bool follows_line_start_ref) {
    scratch_.clear();
    std::size_t n = t.size();
    std::size_t from = 0;
    // Blanks the reader would strip at the start of a paragraph's line
    // (where four of them would begin code) or after a task marker (which
    // takes a vertical tab or a form feed as well).
    const bool after_task_marker = index_ > 0 && events_[index_ - 1].kind == MdEventKind::TaskMarker;
    const bool task_blank = after_task_marker && (t[0] == '\v' || t[0] == '\f');
    if ((((at_line_start && block_syntax_) || after_task_marker) && is_blank(t[0])) || task_blank) {
      scratch_ += t[0] == ' ' ? "&#32;" : t[0] == '\t' ? "&#9;" : t[0] == '\v' ? "&#11;" : "&#12;";
      from = 1;
    }
    if (at_line_start && from == 0 && block_syntax_) find_block_start_escape(t);
    // White space right inside an emphasis or strikethrough token would
    // keep the token from opening or closing: it is a character reference.
    std::string trail;
    if (way_.tokens != Tokens::Html) {
      const bool after_opening = run_token_beside(/*after=*/false, MdEventKind::ElementStart);
      const bool before_closing = run_token_beside(/*after=*/true, MdEventKind::ElementEnd);
      // Outside a token, a letter (or another character that is neither
      // white space nor punctuation) next to it keeps it from closing after
      // punctuation, or from opening before punctuation: the note had a
      // character reference there ("*a.*&#97;"), and so does the text.
      const bool after_closing = run_token_beside(/*after=*/false, MdEventKind::ElementEnd);
      const bool before_opening = run_token_beside(/*after=*/true, MdEventKind::ElementStart);
      // (Not for U+0000, which a reference cannot give back: "&#0;" reads
      // as U+FFFD.)
      const auto is_other = [](char32_t cp) {
        return cp != 0 && !md::is_white_space_code_point(cp) && !md::is_punctuation_code_point(cp);
      };
      std::size_t length = 0;
      if ((after_opening || after_closing) && from == 0) {
        const char32_t cp = utf8::decode(t, 0, length);
        if ((after_opening && md::is_white_space_code_point(cp)) ||
            (after_closing && is_other(cp) &&
             md::is_punctuation_code_point(before_closing_token_))) {
          append_character_reference(scratch_, cp);
          from = length;
        }
      }
      if ((before_closing || before_opening) && n > from) {
        std::size_t start = n - 1;
        while (start > from && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
        const char32_t cp = utf8::decode(t, start, length);
        // What the opening token is followed by: blanks right inside it are
        // written as references, which count as punctuation.
        const auto inside_opening = [&] {
          if (index_ + 2 >= events_.size()) return false;
          const char32_t first = edge_of(events_[index_ + 2], true);
          return md::is_punctuation_code_point(first) || md::is_white_space_code_point(first);
        };
        if (start + length == n &&
            ((before_closing && md::is_white_space_code_point(cp)) ||
             (before_opening && is_other(cp) && inside_opening()))) {
          append_character_reference(trail, cp);
          t = t.substr(0, start);
          n = t.size();
          if (n == 0) {
            lines_.write(trail);
            return;
          }
        }
      }
    }
    std::size_t block_escape = std::string_view::npos;
    if (pending_escape_event_ == index_) {
      block_escape = pending_escape_at_;
      pending_escape_event_ = NO_EVENT;
    }
    // Right after a table, a line of only "|" ends it (and begins the
    // item's text after it), where "\|" would be a row.
    const bool ends_table = index_ > 0 && events_[index_ - 1].kind == MdEventKind::ElementEnd &&
                            events_[index_ - 1].end.kind == MdElementKind::Table && t[0] == '|' &&
                            t.find_first_not_of(" \t", 1) == std::string_view::npos &&
                            line_ends_after();
    const bool first =
        from == 0 && ESCAPE_AT_START.find(t[0]) != std::string_view::npos && !ends_table;
    // A "(" after a shortcut reference would make it an inline link, a ":"
    // after a reference at a line's start a definition.
    const bool opens_destination = from == 0 && ((follows_shortcut && t[0] == '(') ||
                                                 (follows_line_start_ref && t[0] == ':'));
    const bool last_bang = next_is_link_like_ && t.back() == '!';
    const bool last_hash = in_heading_ && t.back() == '#';
    const bool bars = table_alignments_ != nullptr && !table_alignments_->empty();
    // Two spaces before a line end would make a hard break. In a heading,
    // where a line break is a space, the reader would drop even one.
    const bool trailing_blank =
        n > from && is_blank(t[n - 1]) && breaks_line_after() &&
        (in_heading_ || (n >= 2 ? is_blank(t[n - 2]) : from == 0 && is_blank(lines_.last_char())));

    // A text without any of those characters, and without an escape at
    // either end, is written as it stands.
    if (from == 0 && trail.empty() && !first && !opens_destination &&
        block_escape == std::string_view::npos && !last_bang && !last_hash && !trailing_blank &&
        std::none_of(t.begin(), t.end(),
                     [](char c) { return LOOKED_AT[static_cast<unsigned char>(c)]; })) {
      lines_.write(t);
      return;
    }
    // The last "|" written, for keep_header_cells.
    std::size_t bar_in_scratch = std::string_view::npos;
    bool bar_escaped = false;
    std::size_t i = from;
    while (i < n) {
      // Characters that none of the cases below look at, away from the
      // text's first and last character and the line-start escape, go in
      // one piece.
      if (i > 0 && i != block_escape) {
        std::size_t stop = n - 1;
        if (block_escape > i && block_escape < stop) stop = block_escape;
        std::size_t j = i;
        while (j < stop && !LOOKED_AT[static_cast<unsigned char>(t[j])]) ++j;
        if (j > i) {
          scratch_.append(t.substr(i, j - i));
          i = j;
          continue;
        }
      }
      const char c = t[i];
      bool escape = (i == 0 && (first || opens_destination)) || i == block_escape ||
                    (i + 1 == n && (last_bang || last_hash)) || (bars && c == '|');
      switch (c) {
        case '\n':
          scratch_ += "&#10;";
          ++i;
          continue;
        case '\r':
          scratch_ += "&#13;";
          ++i;
          continue;
        case '[':
          // The parser's own text "![" (an image opener that found no
          // closer) reads the same again: every "]" after it is escaped.
          escape = escape ||
                   !(i == 1 && t == "![" && open_links_.empty() && open_images_.empty());
          // After math whose last line begins "[^", a bare "[" ends the
          // label the line would begin, as it did in the note.
          if (label_math_ && open_links_.empty() && open_images_.empty()) {
            escape = false;
            label_math_ = false;
          }
          break;
        case ']':
          escape = true;
          if (label_math_ && open_links_.empty() && open_images_.empty() &&
              following_written(t, i + 1) != U':') {
            escape = false;
            label_math_ = false;
          }
          break;
        case '`':
          escape = true;
          break;
        case '<':
          escape = escape || i + 1 == n || t[i + 1] != '\\';
          break;
        case '\\':
          // Before the "|" that ends a cell, "\\|" would still read as an
          // escaped bar: a character reference keeps the backslash.
          if (i + 1 == n && in_table_cell_ && index_ + 1 < events_.size() &&
              events_[index_ + 1].kind == MdEventKind::ElementEnd &&
              events_[index_ + 1].end.kind == MdElementKind::TableCell) {
            scratch_ += "&#92;";
            ++i;
            continue;
          }
          escape = escape || (i + 1 < n ? md::is_ascii_punctuation(static_cast<unsigned char>(t[i + 1]))
                                        : backslash_needs_escape_at_end());
          break;
        case '&':
          escape = escape || starts_reference(t, i);
          break;
        case '$':
          escape = escape || dollar_opens(t, i);
          break;
        case '*':
        case '_':
        case '~': {
          std::size_t run = 1;
          while (i + run < n && t[i + run] == c) ++run;
          bool escape_run = escape;
          if (way_.literals == Literals::EscapeAll) {
            escape_run = true;
          } else if (way_.literals == Literals::BareAll) {
            // At a line's start a lone "*" before a blank would be a list item.
            const bool marker = i == 0 && at_line_start && run == 1 &&
                                md::is_white_space_code_point(following_written(t, i + run));
            escape_run = i == block_escape || marker;
          } else if (way_.literals == Literals::BareWhereTouching && i != block_escape &&
                     ((i == 0 && token_touches(false)) || (i + run == n && token_touches(true)))) {
            escape_run = false;
          } else {
            escape_run = delimiter_run_needs_escape(t, i, run) || escape;
          }
          if (!escape_run && !reads_as_text(t, i, run)) note_bare_run();
          if (escape_run) {
            for (std::size_t k = 0; k < run; ++k) {
              scratch_ += '\\';
              scratch_ += c;
            }
          } else {
            scratch_.append(t.substr(i, run));
          }
          i += run;
          continue;
        }
        case ' ':
        case '\t':
          if (i + 1 == n && trailing_blank) {
            scratch_ += c == ' ' ? "&#32;" : "&#9;";
            ++i;
            continue;
          }
          break;
        default:
          break;
      }
      if (escape) scratch_ += '\\';
      if (c == '|' && !in_table_cell_) {
        bar_in_scratch = scratch_.size();
        bar_escaped = escape;
      }
      scratch_ += c;
      ++i;
    }
    scratch_ += trail;
    lines_.write(scratch_);
    if (bar_in_scratch != std::string_view::npos && lines_.line_so_far().size() >= scratch_.size()) {
      lines_.note_text_bar(lines_.size() - scratch_.size() + bar_in_scratch, bar_escaped);
    }
  }

  // True when a soft line break follows, written as a line end.
  bool breaks_line_after() const {
    return index_ + 1 < events_.size() &&
           events_[index_ + 1].kind == MdEventKind::SoftLineBreak && !one_line_block();
  }

  // A backslash that ends a text escapes what comes next when that is
  // punctuation, and makes a hard break before a line end.
  bool backslash_needs_escape_at_end() const {
    if (index_ + 1 >= events_.size()) return false;
    const MdEvent& e = events_[index_ + 1];
    if (e.kind == MdEventKind::SoftLineBreak || e.kind == MdEventKind::HardLineBreak) return true;
    if (!is_inline_event(e)) return false;
    const char32_t next = next_written();
    return next < 0x80 && md::is_ascii_punctuation(static_cast<unsigned char>(next));
  }

  // True when the "&" at t[at] starts a character reference, counting the
  // characters of the texts that follow this one.
  bool starts_reference(std::string_view t, std::size_t at) const {
    std::string_view named;
    char32_t code_point = 0;
    constexpr std::size_t LONGEST = md::MAX_ENTITY_NAME_LENGTH + 3;
    if (t.size() - at > LONGEST || index_ + 1 >= events_.size() ||
        events_[index_ + 1].kind != MdEventKind::Text) {
      return md::scan_character_reference(t, at, named, code_point) != 0;
    }
    std::string joined(t.substr(at));
    for (std::size_t j = index_ + 1;
         j < events_.size() && events_[j].kind == MdEventKind::Text && joined.size() < LONGEST;
         ++j) {
      joined += events_[j].text.view().substr(0, LONGEST);
    }
    return md::scan_character_reference(joined, 0, named, code_point) != 0;
  }

  // The code point written just before t[at], or what was written before
  // the text when `at` is 0 (a line start reads as white space).
  char32_t previous_written(std::string_view t, std::size_t at) const {
    (void)t;
    (void)at;
    if (!scratch_.empty()) return last_code_point(scratch_);
    if (lines_.at_line_start()) return U'\n';
    const std::size_t size = lines_.size();
    return last_code_point(lines_.written_since(size > 4 ? size - 4 : 0));
  }

  // True for a bare run inside the text that can neither open nor close
  // by the characters written around it: the reader takes it as plain text
  // whatever the tokens of the block, so it leaves their reading as sure as
  // it was. A line end or a last blank that are written as character
  // references do not count as what they are.
  bool reads_as_text(std::string_view t, std::size_t at, std::size_t run) const {
    const std::size_t after = at + run;
    if (at == 0 || after >= t.size() || scratch_.empty()) return false;
    const char next = t[after];
    if (next == '\n' || next == '\r' || (is_blank(next) && after + 1 == t.size())) return false;
    if (t[at] == '~' && run > 2) return true;  // never a delimiter
    const md::DelimiterRun d =
        md::classify_delimiter_run(t[at], run, last_code_point(scratch_), code_point_at(t, after));
    return !d.can_open && !d.can_close;
  }

  // The code point written at t[at], or after the text when `at` is its
  // end. A line end inside a text is written as a character reference,
  // which begins with "&".
  char32_t following_written(std::string_view t, std::size_t at) const {
    if (at < t.size() && (t[at] == '\n' || t[at] == '\r')) return U'&';
    return at < t.size() ? code_point_at(t, at) : next_written();
  }

  // A run of "*", "_" or "~" needs every character escaped when the reader
  // could take it for a delimiter: "*" and "_" wherever it could open, or
  // close an emphasis that is open; "~" (runs of one or two only) where a
  // partner could be found.
  bool delimiter_run_needs_escape(std::string_view t, std::size_t at, std::size_t run) {
    const char c = t[at];
    // Next to a strikethrough token a "~" joins its run, and a run of three
    // or more tildes is no token.
    if (c == '~' && ((at == 0 && index_ > 0 && is_strike_token(events_[index_ - 1])) ||
                     (at + run == t.size() && index_ + 1 < events_.size() &&
                      is_strike_token(events_[index_ + 1])))) {
      return true;
    }
    if (c == '~' && run > 2) return false;
    const md::DelimiterRun d = md::classify_delimiter_run(c, run, previous_written(t, at),
                                                          following_written(t, at + run));
    // A run that can only close finds no opener outside an emphasis: every
    // run of the texts that could open is escaped.
    if (c != '~') return d.can_open || (d.can_close && !emphasis_tokens_.empty());
    bool needed = (d.can_open && later_tilde_closer(t, at + run)) ||
                  (d.can_close && open_tilde_seen_);
    if (!needed && d.can_open) open_tilde_seen_ = true;
    return needed;
  }

  // ---- The rest of an inline block, scanned once ---------------------------

  // Scans the events after the current one up to the end of the inline
  // block for "$" and "~" that could close: the last event holding one of
  // each. Done once per block, the first time a text needs it.
  void scan_block_ahead() {
    if (lookahead_until_ > index_) return;
    last_dollar_closer_ = 0;
    last_tilde_ = 0;
    char32_t prev = U'a';
    std::size_t j = index_ + 1;
    for (; j < events_.size(); ++j) {
      const MdEvent& e = events_[j];
      if (!is_inline_event(e)) break;
      switch (e.kind) {
        case MdEventKind::Text: {
          const std::string_view v = e.text.view();
          for (std::size_t k = 0; k < v.size(); ++k) {
            const char32_t before = k == 0 ? prev : static_cast<unsigned char>(v[k - 1]);
            const bool closes = !md::is_white_space_code_point(before);
            if (v[k] == '$' && closes) last_dollar_closer_ = j;
            if (v[k] == '~' && closes) last_tilde_ = j;
          }
          if (!v.empty()) prev = static_cast<unsigned char>(v.back());
          break;
        }
        case MdEventKind::MathInline:
        case MdEventKind::MathDisplay:
          last_dollar_closer_ = j;
          prev = U'$';
          break;
        // Math is found before code spans and raw HTML, left to right: a
        // "$" inside them can close one before them.
        case MdEventKind::CodeSpan:
        case MdEventKind::RawHtml:
          if (e.text.view().find('$') != std::string_view::npos) last_dollar_closer_ = j;
          prev = U'*';
          break;
        case MdEventKind::SoftLineBreak:
        case MdEventKind::HardLineBreak:
          prev = U'\n';
          break;
        case MdEventKind::FootnoteRef:
          if (e.text.view().find('$') != std::string_view::npos) last_dollar_closer_ = j;
          prev = U'*';
          break;
        case MdEventKind::ElementStart:
        case MdEventKind::ElementEnd:
          if ((e.kind == MdEventKind::ElementStart ? e.element->kind : e.end.kind) ==
              MdElementKind::Strikethrough) {
            last_tilde_ = j;
          }
          // A link's destination and title, written at its end, can close.
          if (e.kind == MdEventKind::ElementStart &&
              (e.element->kind == MdElementKind::Link || e.element->kind == MdElementKind::Image) &&
              (e.element->destination().view().find('$') != std::string_view::npos ||
               e.element->title().view().find('$') != std::string_view::npos)) {
            last_dollar_closer_ = j;
          }
          prev = U'*';
          break;
        default:
          prev = U'*';
          break;
      }
    }
    lookahead_until_ = j;
  }

  // A "$" opens math when what follows it is not white space and a "$"
  // that can close comes later in the block.
  bool dollar_opens(std::string_view t, std::size_t at) {
    if (md::is_white_space_code_point(following_written(t, at + 1))) return false;
    for (std::size_t k = at + 1; k < t.size(); ++k) {
      if (t[k] == '$' && !md::is_white_space_code_point(static_cast<unsigned char>(t[k - 1])))
        return true;
    }
    // The destination or title of a link still open is written later: a
    // "$" there closes math that opens before it (a "$" inside them opens
    // none, as the link takes them in first).
    for (const std::vector<OpenLink>* open : {&open_links_, &open_images_}) {
      for (const OpenLink& l : *open) {
        if (l.element->destination().view().find('$') != std::string_view::npos ||
            l.element->title().view().find('$') != std::string_view::npos) {
          return true;
        }
      }
    }
    scan_block_ahead();
    return last_dollar_closer_ > index_;
  }

  // A "~" that can close comes later in the block (one not after white
  // space, or a strikethrough's token).
  bool later_tilde_closer(std::string_view t, std::size_t from) {
    for (std::size_t k = std::max<std::size_t>(from, 1); k < t.size(); ++k) {
      if (t[k] == '~' && !md::is_white_space_code_point(static_cast<unsigned char>(t[k - 1])))
        return true;
    }
    scan_block_ahead();
    return last_tilde_ > index_;
  }

  // `s` as it must be written inside a table cell, where every "|" is a
  // cell boundary unless written "\|" (the reader drops that backslash
  // everywhere in a cell, code, math and raw HTML included); elsewhere `s`.
  std::string_view cell_safe(std::string_view s) {
    if (!in_table_cell_ || s.find('|') == std::string_view::npos) return s;
    scratch_.clear();
    for (char ch : s) {
      if (ch == '|') scratch_.push_back('\\');
      scratch_.push_back(ch);
    }
    return scratch_;
  }

  void code_span(std::string_view content) {
    if (cell_width_) *cell_width_ += code_points(content) + 2;
    const std::string_view c = cell_safe(content);
    if (c.find_first_not_of(' ') == std::string_view::npos) {
      lines_.write('`');
      lines_.write(c);
      lines_.write('`');
      return;
    }
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char ch : c) {
      run = ch == '`' ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    const bool pad = c.front() == '`' || c.back() == '`' ||
                     (c.size() > 1 && c.front() == ' ' && c.back() == ' ');
    lines_.write_repeated('`', longest + 1);
    if (pad) lines_.write(' ');
    lines_.write(c);
    if (pad) lines_.write(' ');
    lines_.write_repeated('`', longest + 1);
  }

  // The fence of the code block starting at `index`: the style's length, or
  // one more than the longest run of fence characters in its text, so that no
  // code line can close the block early. The scan stops at the first event
  // that is not text (the block's end), so no event is scanned twice.
  std::size_t fence_size_for_code_at(std::size_t index, char fence) const {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t j = index + 1; j < events_.size(); ++j) {
      const MdEvent& e = events_[j];
      if (e.kind != MdEventKind::Text) break;
      for (char c : e.text.view()) {
        if (c == fence) {
          if (++run > longest) longest = run;
        } else {
          run = 0;
        }
      }
    }
    const std::size_t minimum = static_cast<std::size_t>(style_.fence_length);
    return longest >= minimum ? longest + 1 : minimum;
  }

  // ---- Links -------------------------------------------------------------

  struct OpenLink {
    const MdElement* element;
    std::size_t text_start;  // where the written link text begins
    bool at_line_start;
  };

  // The label under which a collapsed or shortcut reference finds its
  // definition: its text as written, each line end (with the prefixes
  // after it) read as one space. Empty when that text cannot be a label.
  std::string written_label(std::size_t from) const {
    const std::string_view written = lines_.written_since(from);
    std::string label;
    label.reserve(written.size());
    const std::string_view prefixes = lines_.prefixes();
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] == '\n') {
        label += ' ';
        if (written.substr(i + 1, prefixes.size()) == prefixes) i += prefixes.size();
        continue;
      }
      label += written[i];
    }
    if (!md::is_valid_label(label, 0, label.size())) return {};
    return label;
  }

  void close_link(const OpenLink& open, bool image) {
    const MdElement& record = *open.element;
    switch (record.link_kind) {
      case LinkKind::UriAutolink:
      case LinkKind::EmailAutolink:
        if (!image) {
          if (in_autolink_ > 0) --in_autolink_;
          lines_.write('>');
          return;
        }
        break;  // an image cannot be an autolink: written inline
      case LinkKind::FullReference:
        if (define(std::string(record.ref_label().view()), record)) {
          lines_.write("][");
          lines_.write(record.ref_label().view());
          lines_.write(']');
          return;
        }
        break;
      case LinkKind::CollapsedReference:
      case LinkKind::ShortcutReference: {
        std::string label = written_label(open.text_start);
        if (!label.empty() && define(std::move(label), record)) {
          // Right before a link, "[a][b](u)" would take "[b]" for the label.
          const bool before_link = index_ + 1 < events_.size() &&
                                   events_[index_ + 1].kind == MdEventKind::ElementStart &&
                                   events_[index_ + 1].element->kind == MdElementKind::Link;
          const bool shortcut = record.link_kind == LinkKind::ShortcutReference && !before_link;
          lines_.write(shortcut ? "]" : "][]");
          after_shortcut_ = shortcut;
          after_line_start_ref_ = shortcut && !image && open.at_line_start && first_line_;
          return;
        }
        break;
      }
      case LinkKind::InlineLink:
        break;
    }
    lines_.write("](");
    write_destination(record.destination().view(), /*definition=*/false);
    write_title(record.title().view());
    lines_.write(')');
  }

  // Records a definition for the end of the text. False when the label is
  // already defined with another destination or title (the reader would
  // take the first) or begins with "^", so the link must be written inline
  // instead.
  bool define(std::string label, const MdElement& record) {
    // "[^x]: ..." would be read as a footnote definition.
    if (label.starts_with('^')) return false;
    const std::string normalised = md::normalize_label(label);
    // The empty definition comes first: a link under its label must lead
    // where it does.
    if (!empty_label_.empty() && normalised == md::normalize_label(empty_label_) &&
        (record.destination().view() != "#" || !record.title().empty())) {
      return false;
    }
    const auto [it, inserted] = defined_labels_.try_emplace(normalised, definitions_.size());
    if (!inserted) {
      const Definition& d = definitions_[it->second];
      if (d.destination != record.destination().view() || d.title != record.title().view()) {
        return false;
      }
    }
    definitions_.push_back({std::move(label), record.destination().view(), record.title().view()});
    if (!seen_definitions_.insert(definitions_.size() - 1).second) definitions_.pop_back();
    return true;
  }

  // A destination as the reader takes it back: bare where it can be, in
  // angle brackets when it is empty (in a definition), holds a space or a
  // control character, starts with "<" or has unbalanced parentheses. A
  // backslash before punctuation or at the end, an "&" that would start a
  // character reference, in brackets "<" and ">", and in a table cell "|"
  // get a backslash; line ends are written as references.
  void write_destination(std::string_view destination, bool definition) {
    bool brackets = destination_needs_brackets(destination) ||
                    (definition && destination.empty()) || destination.starts_with('<');
    bool plain = true;
    for (char c : destination) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) brackets = true;
      if (c == '\\' || c == '&' || c == '<' || c == '>' || c == '\n' || c == '\r' ||
          (c == '|' && in_table_cell_)) {
        plain = false;
      }
    }
    if (brackets) lines_.write('<');
    if (plain) {
      lines_.write(destination);
    } else {
      scratch_.clear();
      append_link_text(destination, brackets ? "<>" : "");
      lines_.write(scratch_);
    }
    if (brackets) lines_.write('>');
  }

  // Appends a destination's or title's characters to scratch_ with the
  // escapes described above; `also` are characters that always get one.
  void append_link_text(std::string_view text, std::string_view also) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\n') {
        scratch_ += "&#10;";
        continue;
      }
      if (c == '\r') {
        scratch_ += "&#13;";
        continue;
      }
      bool escape = also.find(c) != std::string_view::npos || (c == '|' && in_table_cell_);
      if (c == '\\') {
        escape = escape || i + 1 == text.size() ||
                 md::is_ascii_punctuation(static_cast<unsigned char>(text[i + 1]));
      } else if (c == '&') {
        std::string_view named;
        char32_t code_point = 0;
        escape = escape || md::scan_character_reference(text, i, named, code_point) != 0;
      }
      if (escape) scratch_ += '\\';
      scratch_ += c;
    }
  }

  // A title in double quotes, with a backslash before every double quote
  // and backslash, and the other escapes of a destination.
  void write_title(std::string_view title) {
    if (title.empty()) return;
    lines_.write(" \"");
    scratch_.clear();
    append_link_text(title, "\"\\");
    lines_.write(scratch_);
    lines_.write('"');
  }

  // One marker per column that has both an alignment and a header cell, as
  // wide as the cell's text but at least as wide as the alignment needs.
  void write_delimiter_row() {
    const std::size_t columns =
        table_alignments_ == nullptr ? 0 : std::min(table_alignments_->size(), cell_widths_.size());
    for (std::size_t i = 0; i < columns; ++i) {
      lines_.write('|');
      const ColumnAlignment alignment = (*table_alignments_)[i];
      std::size_t minimum = 1;
      if (alignment == ColumnAlignment::Left || alignment == ColumnAlignment::Right) minimum = 2;
      if (alignment == ColumnAlignment::Center) minimum = 3;
      const std::size_t width = std::max(minimum, cell_widths_[i]);
      switch (alignment) {
        case ColumnAlignment::Unaligned:
          lines_.write_repeated('-', width);
          break;
        case ColumnAlignment::Left:
          lines_.write(':');
          lines_.write_repeated('-', width - 1);
          break;
        case ColumnAlignment::Center:
          lines_.write(':');
          lines_.write_repeated('-', width - 2);
          lines_.write(':');
          break;
        case ColumnAlignment::Right:
          lines_.write_repeated('-', width - 1);
          lines_.write(':');
          break;
      }
    }
    lines_.write('|');
  }

  // Owed breaks are dropped: the text ends with the last element, or after a
  // blank line with the definitions.
  // When the text ends in an HTML block that runs on to its end, the
  // definitions would be read as part of it: they go before that block.
  // After an HTML block that runs on in a list item or quote, a blank line
  // would go into the block: the definitions follow on the next line.
  void write_definitions() {
    if (definitions_.empty()) return;
    const std::size_t from = lines_.size();
    bool next_line = open_html_ && !ends_in_html_;
    if (next_line && !lines_.restart_line()) lines_.write('\n');
    if (!next_line) lines_.write('\n');
    for (const Definition& d : definitions_) {
      if (!next_line) lines_.write('\n');
      next_line = false;
      lines_.write('[');
      lines_.write(d.label);
      lines_.write("]: ");
      write_destination(d.destination, /*definition=*/true);
      write_title(d.title);
    }
    if (!ends_in_html_) return;
    std::string moved(lines_.written_since(from + 2));
    lines_.truncate(from);
    moved += "\n\n";
    const std::string_view before = lines_.written_since(0).substr(0, html_start_);
    // After an HTML block that ran on to the end of its container, a blank
    // line would go into it: the definitions follow on the next line.
    if (!before.empty() && !before.ends_with("\n\n") && !html_after_open_html_) {
      moved.insert(0, before.ends_with('\n') ? "\n" : "\n\n");
    }
    lines_.insert(html_start_, moved);
  }

  bool fail(std::string_view what) {
    failure_ = std::string(what);
    failure_ += " (event ";
    failure_ += std::to_string(index_);
    failure_ += " of ";
    failure_ += std::to_string(events_.size());
    failure_ += ", counting from 0)";
    return false;
  }

  // An open block quote, list, list item or footnote definition; for a
  // list and its items, the list's entry in lists_.
  struct Container {
    bool tight = false;
    std::size_t list = static_cast<std::size_t>(-1);
    bool quote = false;
  };
  struct OpenList {
    std::optional<std::uint64_t> number;
    char marker = '*';
    Tightness tightness = Tightness::Unknown;
    std::size_t items = 0;
    bool blank_written = false;
    std::size_t ordinal = 0;  // in the layout's lists
    // The content column of its last item, when that item opens with an
    // indented HTML block and an indented HTML block follows the list.
    std::size_t html_item_width = 0;
    // The start of a later item whose start will write the blank line a
    // loose list needs (see leaves_no_blank_line), once found.
    std::size_t room_item = 0;
  };

  const MdEventList& events_;
  const WriterStyle& style_;
  const std::vector<BlockWay>& ways_;
  const std::vector<std::uint8_t>* chars_ = nullptr;  // of the current block's way
  std::size_t block_emphasis_ = 0;        // emphasis started in it so far
  std::size_t block_groups_ = 0;          // groups of emphasis started in it so far
  std::vector<std::size_t> emphasis_counts_;  // per inline block
  RunWay way_;                // of the current inline block
  std::size_t block_ = static_cast<std::size_t>(-1);  // its number
  std::vector<std::uint8_t> blocks_;  // per inline block: BLOCK_UNSURE and the others
  bool block_has_token_ = false;
  bool block_has_bare_run_ = false;
  std::vector<BlockState> enclosing_blocks_;  // of the open inline blocks, innermost last
  LineWriter lines_;
  const Layout layout_;
  std::size_t index_ = 0;
  std::string failure_;
  std::string scratch_;  // the escaped form of the current text

  // The state the events cannot tell by themselves.
  std::vector<OpenList> lists_;
  std::size_t list_ordinal_ = 0;
  char last_list_marker_ = 0;
  std::size_t last_list_html_width_ = 0;  // the html_item_width of the list that ended last
  std::vector<Container> containers_;  // open quotes, lists, items and footnotes
  OpenCode code_block_ = OpenCode::None;
  std::size_t fence_size_ = 0;
  char fence_char_ = '`';
  const std::vector<ColumnAlignment>* table_alignments_ = nullptr;
  std::vector<std::size_t> cell_widths_;   // code points of each finished cell's text
  std::optional<std::size_t> cell_width_;  // the same for the open cell
  bool in_table_cell_ = false;
  std::size_t cell_blocks_ = 0;  // blocks open inside the open cell
  std::size_t cell_code_ = 0;    // code blocks among them
  std::string cell_line_;        // a text put on one line for a cell
  bool in_heading_ = false;
  std::uint8_t setext_level_ = 0;  // of the open heading, when it has an underline
  int in_autolink_ = 0;
  std::vector<std::string_view> emphasis_tokens_;  // of the open emphasis, innermost last
  std::vector<std::string_view> tilde_tokens_;     // of the open strikethrough, innermost last
  std::size_t emphasis_cursor_ = 0;                // into layout_.emphasis
  char last_token_char_ = 0;                       // of the last emphasis token written
  std::size_t token_end_ = 0;                      // where the last such token ends
  char32_t before_closing_token_ = U' ';           // what the last closing token came after
  std::vector<OpenLink> open_links_;
  std::vector<OpenLink> open_images_;
  std::vector<Definition> definitions_;
  std::unordered_set<std::size_t, DefinitionHash, DefinitionEqual> seen_definitions_;
  std::unordered_map<std::string, std::size_t> defined_labels_;  // normalised label -> definition
  std::string empty_label_;  // of the empty definitions written so far, once there is one
  bool after_open_line_ = false;
  bool at_paragraph_start_ = false;
  bool next_is_link_like_ = false;

  // Where the inline content stands: at the start of a line, on the first
  // line of its block, in a block whose lines could begin block syntax.
  bool at_line_start_ = false;
  bool at_line_start_before_start_ = false;
  bool after_task_marker_ = false;
  bool first_line_ = false;
  bool under_callout_line_ = false;  // the first line, right under a callout's marker line
  bool block_syntax_ = false;
  bool after_text_ = false;
  bool after_shortcut_ = false;
  bool after_line_start_ref_ = false;
  // The last line of the math just written begins a footnote label that
  // is still open (see write_math_lines), and only texts followed.
  bool label_math_ = false;
  // The rest of the inline block, once scanned: up to which event, and the
  // last events there with a "$" that can close and with a "~".
  std::size_t lookahead_until_ = 0;
  // The start of a paragraph line being checked for block syntax, where
  // each of its texts begins there, and the backslash it needs.
  static constexpr std::size_t LINE_HEAD_LIMIT = 256;
  static constexpr std::size_t NO_EVENT = static_cast<std::size_t>(-1);
  std::string line_head_;
  std::vector<std::size_t> line_head_starts_;
  std::size_t pending_escape_event_ = NO_EVENT;
  std::size_t pending_escape_at_ = 0;
  std::size_t last_dollar_closer_ = 0;
  std::size_t last_tilde_ = 0;
  bool open_tilde_seen_ = false;
  bool indented_code_ended_ = false;  // the last code block to end was written indented
  bool open_html_ = false;  // an HTML block that runs on ended a list item
  // The entry in containers_ of the innermost quote around it, or NO_QUOTE.
  static constexpr std::size_t NO_QUOTE = static_cast<std::size_t>(-1);
  std::size_t open_html_quote_ = NO_QUOTE;
  bool ends_in_html_ = false;   // the text so far ends in such a block, at the top
  // Scratch for keep_header_cells.
  std::vector<ColumnAlignment> row_alignments_;
  std::vector<std::string_view> row_cells_;
  std::size_t open_inline_blocks_ = 0;  // open paragraphs, headings and cells
  std::size_t html_start_ = 0;  // where the last HTML block began
  bool html_after_open_html_ = false;  // right after one that ran on in a container
  // Per event, when first needed: where the element that starts there ends,
  // and whether a blank line after it would not count (-1: not known yet).
  std::vector<std::size_t> element_ends_;
  std::vector<std::int8_t> takes_blank_;
  // The end of the quote that ended last, and the prefixes around it.
  std::size_t last_quote_end_ = static_cast<std::size_t>(-1);
  std::string last_quote_prefixes_;
  bool list_on_item_line_ = false;  // the list that starts next goes on its item's line
  bool keep_blank_line_ = false;    // the next flush keeps a blank line in a tight list
};

}  // namespace

namespace {

Result<std::string, WriterError> write_once(const MdEventList& events, const WriterStyle& style,
                                            const std::vector<BlockWay>& ways,
                                            std::vector<std::uint8_t>& blocks,
                                            std::vector<std::size_t>& emphasis) {
  Writer writer(events, style, ways);
  Result<std::string, WriterError> text = writer.run();
  // A byte order mark that opens the text would be taken for the file's
  // own mark and dropped on reading: write it as a character reference.
  if (text && text->starts_with("\xEF\xBB\xBF")) text->replace(0, 3, "&#xFEFF;");
  blocks = writer.blocks();
  emphasis = writer.emphasis_counts();
  return text;
}

}  // namespace

// Delimiter runs are where the written text can read back otherwise: run
// lengths, flanking and the rule of three decide the nesting, and adjacent
// tokens and literal stars join into one run. A note with such a block is
// read back once written; each of its blocks with delimiter runs that reads
// otherwise is written the next way of RUN_WAYS, until all read right or
// the ways run out: a block left without a way that reads right (or one
// the budget leaves unchecked) writes HTML_WAY. Blocks that read right keep
// their text, so a faithful note is written as it always was; a note
// without unsure blocks is not read back at all.
//
// Reading back costs a parse of the written text per round. The rounds of
// one note stop after READ_BACK_ROUNDS, or when they have read
// READ_BACK_BUDGET bytes (after the first round, for a larger note), which
// keeps the extra work of a note built to fail every way to a bounded
// multiple of its size.
constexpr std::size_t READ_BACK_ROUNDS = 300;
constexpr std::size_t READ_BACK_BUDGET = 4 * 1024 * 1024;

namespace {

// Where the search for a block's way stands.
class WaySearch {
 public:
  // Moves the block on to its next way after it read back otherwise, its
  // first `agreeing` events right; false when there is none left.
  bool advance(BlockWay& way, std::uint8_t block, std::size_t emphasis, std::size_t agreeing) {
    switch (stage_) {
      case Stage::Table:
        while (++table_ < RUN_WAY_COUNT) {
          if (way_differs_for(RUN_WAYS[table_], block)) {
            way = {RUN_WAYS[table_], {}};
            return true;
          }
        }
        if (emphasis <= MASKED_EMPHASIS) {
          stage_ = Stage::Masks;
          count_ = std::size_t{9} << emphasis;
          n_ = 0;
          return next_mask(way, block, emphasis, /*first=*/true);
        }
        if (emphasis > SEARCHED_EMPHASIS) return false;
        stage_ = Stage::Search;
        literals_ = 0;
        return restart_search(way, emphasis);
      case Stage::Masks:
        return next_mask(way, block, emphasis, /*first=*/false);
      case Stage::Search:
        return next_search(way, emphasis, agreeing);
    }
    return false;
  }

 private:
  enum class Stage : std::uint8_t { Table, Masks, Search };

  bool next_mask(BlockWay& way, std::uint8_t block, std::size_t emphasis, bool first) {
    for (std::size_t n = first ? 0 : n_ + 1; n < count_; ++n) {
      const RunWay w{MASKED_LITERALS[(n / 3) % 3], Tokens::ByChoice, MASKED_TILDES[n % 3]};
      if (!way_differs_for(w, block)) continue;
      n_ = n;
      way.way = w;
      way.chars.assign(emphasis, 0);
      for (std::size_t i = 0; i < emphasis; ++i) way.chars[i] = ((n / 9) >> i) & 1;
      return true;
    }
    return false;
  }

  // All "*" (then all "_") with the next treatment of literals, read once
  // before any change is tried.
  bool restart_search(BlockWay& way, std::size_t emphasis) {
    if (literals_ >= 2 * std::size(MASKED_LITERALS)) return false;
    best_.assign(emphasis, literals_ >= std::size(MASKED_LITERALS) ? 1 : 0);
    scored_ = false;
    way = {{MASKED_LITERALS[literals_ % std::size(MASKED_LITERALS)], Tokens::ByChoice, Tildes::Two},
           best_};
    return true;
  }

  bool next_search(BlockWay& way, std::size_t emphasis, std::size_t agreeing) {
    if (!scored_) {
      scored_ = true;
      best_score_ = agreeing;
      position_ = 0;
      improved_ = false;
    } else {
      if (agreeing > best_score_) {
        best_ = way.chars;
        best_score_ = agreeing;
        improved_ = true;
      }
      ++position_;
    }
    if (position_ >= emphasis || position_ >= best_.size()) {
      if (!improved_) {
        ++literals_;
        return restart_search(way, emphasis);
      }
      position_ = 0;
      improved_ = false;
    }
    way.chars = best_;
    way.chars[position_] ^= 1;
    return true;
  }

  Stage stage_ = Stage::Table;
  std::size_t table_ = 0;
  std::size_t count_ = 0;
  std::size_t n_ = 0;
  std::size_t literals_ = 0;
  std::vector<std::uint8_t> best_;
  std::size_t best_score_ = 0;
  std::size_t position_ = 0;
  bool scored_ = false;
  bool improved_ = false;
};

}  // namespace

Result<std::string, WriterError> render_markdown(const MdEventList& events,
                                                 const WriterStyle& style) {
  std::vector<BlockWay> ways;
  std::vector<std::uint8_t> blocks;
  std::vector<std::size_t> emphasis;
  Result<std::string, WriterError> text = write_once(events, style, ways, blocks, emphasis);
  const auto unsure = [&](std::size_t k) { return (blocks[k] & BLOCK_UNSURE) != 0; };
  // A block the read-back finds wrong may try other ways when it holds
  // delimiter runs at all, even if the writer took it for sure.
  const auto searchable = [&](std::size_t k) {
    return (blocks[k] & (BLOCK_UNSURE | BLOCK_EMPHASIS | BLOCK_STRIKETHROUGH)) != 0;
  };
  bool any = false;
  for (std::size_t k = 0; k < blocks.size(); ++k) any = any || unsure(k);
  if (!text || !any) return text;
  ways.assign(blocks.size(), BlockWay{});
  std::vector<WaySearch> searches(blocks.size());
  // Per block: written in HTML elements; and whether the text as it stands
  // has not been read back since the block's way last changed, or read
  // otherwise there.
  std::vector<bool> in_html(blocks.size(), false);
  std::vector<bool> unchecked(blocks.size(), false);
  // The text of the first round, whose block structure reads right.
  std::optional<Result<std::string, WriterError>> first_text;
  std::size_t read = 0;
  for (std::size_t round = 0; round < READ_BACK_ROUNDS; ++round) {
    if (read > 0 && read + text->size() > READ_BACK_BUDGET) break;
    read += text->size();
    const MdEventList again = parse_markdown(*text, NOTE_PARSER_OPTIONS);
    const std::optional<std::vector<md::BlockDifference>> differ =
        md::inline_blocks_that_differ(events, again);
    bool changed = false;
    if (!differ) {
      // The blocks cannot be matched up. When the last change of ways did
      // that (a line of bare runs that reads as a thematic break, say), the
      // blocks it changed take the HTML elements; otherwise the runs are
      // not the cause, and the text as it was first written stands.
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (unchecked[k] && !in_html[k]) {
          ways[k] = {HTML_WAY, {}};
          in_html[k] = true;
          changed = true;
        }
      }
      if (!changed) return first_text ? std::move(*first_text) : std::move(text);
    }
    const std::vector<md::BlockDifference> none;
    if (differ) unchecked.assign(blocks.size(), false);
    for (const md::BlockDifference& d : differ ? *differ : none) {
      const std::size_t b = d.block;
      if (b >= blocks.size() || !searchable(b) || in_html[b]) continue;
      const std::size_t count = b < emphasis.size() ? emphasis[b] : 0;
      if (!searches[b].advance(ways[b], blocks[b], count, d.agreeing)) {
        ways[b] = {HTML_WAY, {}};
        in_html[b] = true;
      }
      changed = true;
      unchecked[b] = true;
    }
    if (!changed) return text;
    if (!first_text && differ) first_text = *text;
    std::vector<std::uint8_t> blocks_again;
    std::vector<std::size_t> emphasis_again;
    Result<std::string, WriterError> next =
        write_once(events, style, ways, blocks_again, emphasis_again);
    if (!next) return text;
    text = std::move(next);
    // What a block holds in any way it has been written counts.
    for (std::size_t k = 0; k < blocks.size() && k < blocks_again.size(); ++k) {
      blocks[k] |= blocks_again[k];
    }
    emphasis = std::move(emphasis_again);
  }
  // The rounds or the budget ran out: a block whose way is not known to
  // read right takes the HTML elements.
  bool last_resort = false;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (unchecked[k] && !in_html[k]) {
      ways[k] = {HTML_WAY, {}};
      last_resort = true;
    }
  }
  if (!last_resort) return text;
  std::vector<std::uint8_t> blocks_again;
  std::vector<std::size_t> emphasis_again;
  Result<std::string, WriterError> last =
      write_once(events, style, ways, blocks_again, emphasis_again);
  return last ? std::move(last) : std::move(text);
}

}  // namespace tarnwick
