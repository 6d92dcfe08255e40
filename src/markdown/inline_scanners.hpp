// Scanners for the inline constructs whose extent is decided by looking
// ahead in the text: character references, autolinks, raw HTML, link
// labels, destinations and titles. They work on the inline phase's logical
// text (the lines of one paragraph joined with "\n") and only measure: each
// returns where the construct ends, or 0 / false when there is none, and
// never allocates. Keeping them apart from the phase itself lets the link
// reference definitions and the inline links share one reading of the
// grammar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick::md {

// Longest link label, in characters between the brackets. Longer texts are
// not labels; the cap also bounds every label scan, so brackets nested
// thousands deep cannot make the scans quadratic.
inline constexpr std::size_t MAX_LINK_LABEL_LENGTH = 999;

// Deepest nesting of unescaped parentheses in a bare link destination;
// deeper nesting is not a destination (bounds the scan, as above).
inline constexpr int MAX_DESTINATION_PARENS = 32;

constexpr bool is_ascii_punctuation(unsigned char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_white_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// `s` without leading and trailing spaces and tabs.
inline std::string_view trim_spaces_tabs(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && is_space_or_tab(s[b])) ++b;
  std::size_t e = s.size();
  while (e > b && is_space_or_tab(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Whether a run of `run` delimiter characters `c` ("*", "_" or "~") between
// the code points `prev` and `next` may open and may close emphasis or
// strikethrough (a space stands for the start of the text, a line feed for
// its end). The parser cuts its texts at such runs, and the writer escapes
// a run of its texts that this would make a delimiter.
struct DelimiterRun {
  bool can_open = false;
  bool can_close = false;
};
DelimiterRun classify_delimiter_run(char c, std::size_t run, char32_t prev, char32_t next);

// The kind (1 to 6) of the HTML block that a line beginning with `s` opens
// by its first characters alone («<pre», «<!--», «<?», «<!X», «<![CDATA[»,
// a block tag such as «<div»), or 0. Kind 7 (any complete tag alone on its
// line) needs the whole line and cannot interrupt a paragraph. The block
// phase uses it, and the writer keeps inline HTML from opening a block.
int html_block_start_kind(std::string_view s);

// Splits a table row into its cells: outer pipes dropped, cells split at
// every "|" without a backslash right before it (whatever precedes the
// backslash), each cell trimmed. A row without a pipe is one cell. The
// block phase reads tables with it, and the writer keeps a paragraph line
// from becoming a table's header row.
void split_row(std::string_view row, std::vector<std::string_view>& cells);

// Whether `row` is a table delimiter row («|:--|--:|»); fills `alignments`
// with one entry per cell (using `cells` as scratch).
bool parse_delimiter_row(std::string_view row, std::vector<ColumnAlignment>& alignments,
                         std::vector<std::string_view>& cells);

// True for the white space and the punctuation of the delimiter-run rules.
bool is_white_space_code_point(char32_t cp);
bool is_punctuation_code_point(char32_t cp);

// A character reference at `pos` (text[pos] == '&'): «&name;», «&#123;» or
// «&#x1F;». Returns the position after the ";", or 0 when there is none.
// For a named reference `named` is set to its replacement (a view into the
// entity table); for a numeric one `code_point` is set (0, surrogates and
// values above U+10FFFF already replaced by U+FFFD).
std::size_t scan_character_reference(std::string_view text, std::size_t pos,
                                     std::string_view& named, char32_t& code_point);

// An autolink «<scheme:...>» or «<user@host>» at `pos` (text[pos] == '<').
// Returns the position after ">", or 0; `email` tells which kind.
std::size_t scan_autolink(std::string_view text, std::size_t pos, bool& email);

// Remembers where the closing strings of HTML comments, processing
// instructions, declarations and CDATA sections were last found, so that a
// paragraph full of unclosed «<!--» is scanned once, not once per opener.
struct HtmlScanMemo {
  struct Entry {
    std::size_t searched_from = std::string_view::npos;
    std::size_t found = 0;
  };
  Entry comment, instruction, declaration, cdata;
};

// The HTML tag grammar, shared by the HTML blocks that start with a tag and
// by inline raw HTML. An open tag «<name attr="v" attr2=v2 attr3 />» or a
// closing tag «</name >» at `pos`; returns the position after its ">", or 0.
// White space inside a tag is spaces and tabs with at most one line end
// among them (not vertical tab or form feed); an unquoted attribute value is
// a run without spaces, tabs, line ends and the characters "'=<>`.
std::size_t scan_open_tag(std::string_view text, std::size_t pos);
std::size_t scan_closing_tag(std::string_view text, std::size_t pos);

// Raw HTML at `pos` (text[pos] == '<'): an open or closing tag, a comment, a
// processing instruction, a declaration or a CDATA section. Returns the
// position after its last character, or 0.
std::size_t scan_raw_html(std::string_view text, std::size_t pos, HtmlScanMemo& memo);

// A link label at `pos` (text[pos] == '['): up to the first unescaped "]",
// with no unescaped "[" inside, at most MAX_LINK_LABEL_LENGTH characters and
// at least one that is not white space. Returns the position after "]", or
// 0; the label's characters are text[pos + 1, result - 1).
std::size_t scan_link_label(std::string_view text, std::size_t pos);

// True when text[begin, end) can serve as a link label (the rules above).
bool is_valid_label(std::string_view text, std::size_t begin, std::size_t end);

// A link destination at `pos`: «<...>» (no line end, no unescaped "<") or a
// bare run without white space or control characters and with balanced
// parentheses. Returns the position after it (0 when there is none, or
// `pos` itself for an empty bare destination); [begin, end) is set to the
// destination's raw characters.
std::size_t scan_link_destination(std::string_view text, std::size_t pos, std::size_t& begin,
                                  std::size_t& end);

// A link title at `pos`: «"..."», «'...'» or «(...)». Returns the position
// after the closing character, or 0; [begin, end) is set to the raw
// characters between the delimiters.
std::size_t scan_link_title(std::string_view text, std::size_t pos, std::size_t& begin,
                            std::size_t& end);

// True when `raw` may hold a backslash escape or a character reference
// (it contains "\\" or "&"), i.e. when its value may differ from its
// characters. A false answer means the characters can be borrowed as they are.
bool needs_unescaping(std::string_view raw);

// The value of raw destination or title characters: backslash escapes of
// ASCII punctuation dropped, character references replaced.
std::string unescape_link_text(std::string_view raw);

}  // namespace tarnwick::md
