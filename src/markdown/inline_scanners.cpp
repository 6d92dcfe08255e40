// Look-ahead scanners of the inline phase. Each one is a small hand-written
// automaton over bytes; all of them stop at the first character that cannot
// continue the construct, so a failed attempt costs only the characters it
// looked at (the HTML memo covers the few constructs whose end is a string
// that may be far away or absent).
#include "markdown/inline_scanners.hpp"

#include <array>
#include <cstring>

#include "markdown/entities.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick::md {

namespace {

// The classes of the ASCII characters for the delimiter-run rules, looked up
// rather than tested: every delimiter run asks them of its neighbours.
constexpr std::uint8_t WHITE_SPACE = 1;
constexpr std::uint8_t PUNCTUATION = 2;
// The lambda runs at compile time and starts from a zeroed table, so a letter, a digit or any
// other character of neither class keeps the value 0. The table ends at 0x7F, so a caller must
// test for a code point below 0x80 before indexing it.
constexpr std::array<std::uint8_t, 0x80> ASCII_CLASSES = [] {
  std::array<std::uint8_t, 0x80> classes{};
  for (const char c : std::string_view(" \t\n\r\f\v")) {
    classes[static_cast<unsigned char>(c)] = WHITE_SPACE;
  }
  for (unsigned c = 0; c < 0x80; ++c) {
    if (is_ascii_punctuation(static_cast<unsigned char>(c))) classes[c] = PUNCTUATION;
  }
  return classes;
}();

// Returns both classes as bits of one value, so a single call answers both questions about a
// neighbour. ASCII goes through the table; other code points need two Unicode lookups.
std::uint8_t class_of(char32_t cp) {
  if (cp < 0x80) return ASCII_CLASSES[cp];
  return static_cast<std::uint8_t>((unicode::is_white_space(cp) ? WHITE_SPACE : 0) |
                                   (unicode::is_punctuation(cp) ? PUNCTUATION : 0));
}

}  // namespace

// Reads the same table as class_of, so this predicate and the delimiter-run rules agree on every
// code point.
bool is_white_space_code_point(char32_t cp) {
  if (cp < 0x80) return (ASCII_CLASSES[cp] & WHITE_SPACE) != 0;
  return unicode::is_white_space(cp);
}

bool is_punctuation_code_point(char32_t cp) {
  if (cp < 0x80) return (ASCII_CLASSES[cp] & PUNCTUATION) != 0;
  return unicode::is_punctuation(cp);
}

namespace {

// Folds only A to Z, so bytes from 0x80 up must match exactly. The length test comes first because
// the loop indexes `b` by the size of `a`.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Searched from front to back and compared without regard to case, so the order of the entries has
// no effect on the result.
constexpr std::string_view BLOCK_TAGS[] = {
    "address",  "article", "aside",    "base",       "basefont", "blockquote", "body",
    "caption",  "center",  "col",      "colgroup",   "dd",       "details",    "dialog",
    "dir",      "div",     "dl",       "dt",         "fieldset", "figcaption", "figure",
    "footer",   "form",    "frame",    "frameset",   "h1",       "h2",         "h3",
    "h4",       "h5",      "h6",       "head",       "header",   "hr",         "html",
    "iframe",   "legend",  "li",       "link",       "main",     "menu",       "menuitem",
    "nav",      "noframes", "ol",      "optgroup",   "option",   "p",          "param",
    "search",   "section", "summary",  "table",      "tbody",    "td",         "tfoot",
    "th",       "thead",   "title",    "tr",         "track",    "ul"};

// Whether `name` opens an HTML block of kind 6 (case-insensitive).
bool is_block_tag(std::string_view name) {
  for (const std::string_view tag : BLOCK_TAGS) {
    if (ascii_iequals(name, tag)) return true;
  }
  return false;
}


bool is_ascii_alnum_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Returns the block kind, 1 to 6, or 0 when `s` opens none of them. `s` must begin at the "<"
// itself, since leading spaces are not skipped. For example «</div>» and «<hr/>» give 6, while
// «<divx>» gives 0 because the whole name is compared.
int html_block_start_kind(std::string_view s) {
  if (s.empty() || s[0] != '<') return 0;
  // Takes the longest run of letters and digits. A hyphen ends the name, so «<div-x>» yields "div"
  // with "-" after it, and the caller's test of the following character then turns it down.
  auto name_then_end = [&](std::size_t from, std::size_t& name_end) {
    std::size_t q = from;
    while (q < s.size() && is_ascii_alnum_char(s[q])) ++q;
    name_end = q;
    return s.substr(from, q - from);
  };
  // Kind 1: raw text elements.
  {
    std::size_t e = 0;
    const std::string_view name = name_then_end(1, e);
    if (ascii_iequals(name, "script") || ascii_iequals(name, "pre") ||
        ascii_iequals(name, "style") || ascii_iequals(name, "textarea")) {
      // The end of the line counts as an end of the name, so a bare «<pre» opens the block. A
      // closing tag does not match here: in «</pre>» the name read from position 1 is empty.
      if (e >= s.size() || is_space_or_tab(s[e]) || s[e] == '>') return 1;
    }
  }
  if (s.substr(0, 4) == "<!--") return 2;
  if (s.substr(0, 2) == "<?") return 3;
  if (s.size() >= 3 && s[1] == '!' &&
      ((s[2] >= 'a' && s[2] <= 'z') || (s[2] >= 'A' && s[2] <= 'Z'))) {
    return 4;
  }
  if (s.substr(0, 9) == "<![CDATA[") return 5;
  {
    // Kind 6 also accepts closing tags, hence the step over "/". The size test keeps `from` within
    // `s`, which substr requires.
    const std::size_t from = (s.size() > 1 && s[1] == '/') ? 2 : 1;
    std::size_t e = 0;
    const std::string_view name = name_then_end(from, e);
    if (!name.empty() && is_block_tag(name)) {
      // A "/" after the name counts only when ">" follows at once: «<hr/>» passes and «<hr/x» does
      // not.
      if (e >= s.size() || is_space_or_tab(s[e]) || s[e] == '>' ||
          (s[e] == '/' && e + 1 < s.size() && s[e + 1] == '>')) {
        return 6;
      }
    }
  }
  return 0;
}

// Decides from the neighbours of the run alone. The function knows nothing of the edges of the
// text: `prev` and `next` are taken as given, and a value of neither class, 0 included, counts as
// a letter.
DelimiterRun classify_delimiter_run(char c, std::size_t run, char32_t prev, char32_t next) {
  const std::uint8_t prev_class = class_of(prev);
  const std::uint8_t next_class = class_of(next);
  const bool prev_ws = (prev_class & WHITE_SPACE) != 0;
  const bool next_ws = (next_class & WHITE_SPACE) != 0;
  const bool prev_punct = (prev_class & PUNCTUATION) != 0;
  const bool next_punct = (next_class & PUNCTUATION) != 0;
  // "*" and a run of two "~" may open or close inside a word; "_" and a
  // single "~" may not.
  DelimiterRun r;
  // A run before white space never opens. Between two letters, as in «a*b», "*" can both open and
  // close, while "_" in «a_b» reaches the last branch and can do neither.
  if (!next_ws) {
    if (c == '*' && !next_punct) {
      // Unlike "*", a run of two or more "~" opens before punctuation too, whatever precedes it.
      r.can_open = true;
    } else if (c == '~' && run > 1) {
      r.can_open = true;
    } else if (c == '~' && prev == '~' && !next_punct) {
      r.can_open = true;
    } else {
      r.can_open = prev_ws || prev_punct;
    }
  }
  if (!prev_ws) {
    // After punctuation "*" falls through to the last branch: in «"a"*b» the run follows a quote
    // and precedes a letter, so it cannot close.
    if ((c == '*' || (c == '~' && run > 1)) && !prev_punct) {
      // A preceding "~" is itself punctuation, so a longer run fails the test above when it
      // follows one. This branch still lets it close before a letter, which the last branch would
      // refuse.
      r.can_close = true;
    } else if (c == '~' && prev == '~') {
      r.can_close = true;
    } else {
      r.can_close = next_ws || next_punct;
    }
  }
  return r;
}

namespace {

bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(unsigned char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_hex_digit(unsigned char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Reading past the end gives 0, so the scanners can look ahead without a bounds test. A zero byte
// in the text looks the same, so loops that would accept 0 also compare the position with the
// size.
unsigned char at(std::string_view text, std::size_t pos) {
  return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
}

// The first occurrence of `needle` at or after `from`, remembered in `entry`
// so that later searches from positions up to that occurrence reuse it.
std::size_t memo_find(std::string_view text, std::string_view needle, std::size_t from,
                      HtmlScanMemo::Entry& entry) {
  // If a search from 10 found 50, a request from 30 returns 50 and a request from 60 searches
  // again. A remembered npos holds for every later position, so many openers with no end cost one
  // pass over the text. An entry records neither text nor needle, so it must serve just one pair
  // of them.
  if (entry.searched_from != std::string_view::npos && entry.searched_from <= from &&
      (entry.found == std::string_view::npos || entry.found >= from)) {
    return entry.found;
  }
  entry.searched_from = from;
  entry.found = text.find(needle, from);
  return entry.found;
}

// White space inside a tag: spaces and tabs with at most one line end
// among them. Vertical tab and form feed are not white space here.
std::size_t skip_tag_space(std::string_view text, std::size_t pos) {
  // Returns `pos` unchanged when there is nothing to skip, which scan_open_tag uses to tell
  // whether an attribute is separated from what precedes it.
  const auto skip_blanks = [&] {
    while (is_space_or_tab(static_cast<char>(at(text, pos)))) ++pos;
  };
  skip_blanks();
  const std::size_t line_end = pos;
  // "\r\n", a lone "\r" and a lone "\n" each count as one line end. A second line end is left in
  // place, so a tag cannot reach across an empty line between its parts.
  if (at(text, pos) == '\r') ++pos;
  if (at(text, pos) == '\n') ++pos;
  if (pos != line_end) skip_blanks();
  return pos;
}

// Returns the position after the name, or 0 for no name. The two cannot be confused, because a
// name starts after at least a "<".
std::size_t scan_tag_name(std::string_view text, std::size_t pos) {
  if (!is_ascii_alpha(at(text, pos))) return 0;
  ++pos;
  while (is_ascii_alnum(at(text, pos)) || at(text, pos) == '-') ++pos;
  return pos;
}

// A character that ends an unquoted attribute value.
bool ends_unquoted_value(unsigned char u) {
  // A "/" is not in this list, so in «<a b=c/>» the value is "c/" and the tag closes with the ">"
  // alone. A quote after a value, as in «<a b=c"d>», ends the value and then fails the whole tag.
  return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '"' || u == '\'' || u == '=' ||
         u == '<' || u == '>' || u == '`';
}

}  // namespace

// Returns the position after ">", or 0. In «<a b=c>» the name ends at 2, the attribute name at 4
// and the value at 6; the next round finds no space, leaves the loop, and the ">" at 6 gives 7.
std::size_t scan_open_tag(std::string_view text, std::size_t pos) {
  if (at(text, pos) != '<') return 0;
  std::size_t q = scan_tag_name(text, pos + 1);
  if (q == 0) return 0;
  for (;;) {
    // An attribute needs white space before it.
    const std::size_t before_space = q;
    q = skip_tag_space(text, q);
    const unsigned char c = at(text, q);
    if (q == before_space || !(is_ascii_alpha(c) || c == '_' || c == ':')) {
      // Steps back over the space so that the code after the loop skips it just once. Going on
      // from the skipped position would allow two line ends before ">".
      q = before_space;
      break;
    }
    // Attribute name.
    ++q;
    while (true) {
      const unsigned char n = at(text, q);
      if (is_ascii_alnum(n) || n == '_' || n == '.' || n == ':' || n == '-') {
        ++q;
      } else {
        break;
      }
    }
    // Optional value.
    const std::size_t after_name = q;
    std::size_t r = skip_tag_space(text, q);
    if (at(text, r) != '=') {
      // The space after a name without a value belongs to the next attribute, which needs it:
      // without this step back, «<a b c>» would fail at "c".
      q = after_name;
      continue;
    }
    r = skip_tag_space(text, r + 1);
    const unsigned char v = at(text, r);
    if (v == '"' || v == '\'') {
      // A quoted value may hold anything but its own quote, line ends and ">" included. Without a
      // closing quote the whole tag fails.
      const std::size_t close = text.find(static_cast<char>(v), r + 1);
      if (close == std::string_view::npos) return 0;
      q = close + 1;
    } else {
      std::size_t e = r;
      while (e < text.size() && !ends_unquoted_value(at(text, e))) ++e;
      // An "=" must be followed by a value, so «<a b=>» is no tag.
      if (e == r) return 0;
      q = e;
    }
  }
  q = skip_tag_space(text, q);
  if (at(text, q) == '/') ++q;
  if (at(text, q) != '>') return 0;
  return q + 1;
}

// A closing tag takes no attributes: after the name only tag space may come before ">".
std::size_t scan_closing_tag(std::string_view text, std::size_t pos) {
  if (at(text, pos) != '<' || at(text, pos + 1) != '/') return 0;
  std::size_t q = scan_tag_name(text, pos + 2);
  if (q == 0) return 0;
  q = skip_tag_space(text, q);
  return at(text, q) == '>' ? q + 1 : 0;
}

// `pos` must be at the "&", which is not checked. Success returns the position after ";" and sets
// both outputs: a numeric reference leaves `named` empty, a named one sets `code_point` to 0.
// Failure returns 0 and leaves both as they were.
std::size_t scan_character_reference(std::string_view text, std::size_t pos,
                                     std::string_view& named, char32_t& code_point) {
  std::size_t q = pos + 1;
  if (at(text, q) == '#') {
    ++q;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    if (at(text, q) == 'x' || at(text, q) == 'X') {
      ++q;
      // Six hexadecimal digits, or seven decimal ones below, keep `value` far from overflowing 32
      // bits. A further digit stands where ";" is required, so the reference fails rather than
      // being cut short.
      while (digits < 6 && is_hex_digit(at(text, q))) {
        const unsigned char c = at(text, q);
        // Setting bit 0x20 folds the letter to lower case: "B" becomes "b", and 'b' - 'a' + 10 is
        // 11.
        value = value * 16 + (is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        ++q;
        ++digits;
      }
    } else {
      while (digits < 7 && is_ascii_digit(at(text, q))) {
        value = value * 10 + (at(text, q) - '0');
        ++q;
        ++digits;
      }
    }
    if (digits == 0 || at(text, q) != ';') return 0;
    // Zero, surrogates and values beyond Unicode still count as references: «&#0;» is consumed
    // whole and yields the replacement character.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      value = utf8::REPLACEMENT_CHARACTER;
    }
    named = {};
    code_point = value;
    return q + 1;
  }
  // The length bound in the loop keeps a long run of letters after "&" from being read to its end.
  const std::size_t name_begin = q;
  while (q - name_begin <= MAX_ENTITY_NAME_LENGTH && is_ascii_alnum(at(text, q))) ++q;
  if (q == name_begin || at(text, q) != ';') return 0;
  const auto found = lookup_entity(text.substr(name_begin, q - name_begin));
  if (!found) return 0;
  named = *found;
  code_point = 0;
  return q + 1;
}

std::size_t scan_autolink(std::string_view text, std::size_t pos, bool& email) {
  // URI: a scheme of 2 to 32 characters, ":", then anything but white
  // space, control characters, "<" and ">".
  std::size_t q = pos + 1;
  if (is_ascii_alpha(at(text, q))) {
    std::size_t s = q + 1;
    // Reads up to one character beyond the limit, so that a scheme of 33 fails the range test
    // below.
    while (s - q < 33 && (is_ascii_alnum(at(text, s)) || at(text, s) == '+' || at(text, s) == '.' ||
                          at(text, s) == '-')) {
      ++s;
    }
    const std::size_t scheme_length = s - q;
    if (scheme_length >= 2 && scheme_length <= 32 && at(text, s) == ':') {
      ++s;
      while (s < text.size()) {
        const unsigned char c = at(text, s);
        if (c <= 0x20 || c == '<' || c == '>' || c == 0x7F) break;
        ++s;
      }
      // On failure control falls through to the address scan, which cannot succeed after a scheme
      // and its ":" because a ":" ends the local part before any "@".
      if (at(text, s) == '>') {
        email = false;
        return s + 1;
      }
    }
  }
  // E-mail address.
  std::size_t s = q;
  while (s < text.size()) {
    const unsigned char c = at(text, s);
    // Letters, digits and the ASCII punctuation not listed here may stand before the "@". Bytes of
    // non-ASCII characters end the local part.
    if (is_ascii_alnum(c) ||
        (c != '<' && c != '>' && c != '@' && c != '"' && c != '(' && c != ')' && c != ',' &&
         c != ':' && c != ';' && c != '[' && c != '\\' && c != ']' && is_ascii_punctuation(c))) {
      ++s;
    } else {
      break;
    }
  }
  if (s == q || at(text, s) != '@') return 0;
  ++s;
  for (;;) {
    // One domain label: alphanumeric at both ends, up to 63 characters.
    const std::size_t label_begin = s;
    // An empty label fails here, as after the first dot of «a@b..c».
    if (!is_ascii_alnum(at(text, s))) return 0;
    ++s;
    while (s - label_begin < 63 && (is_ascii_alnum(at(text, s)) || at(text, s) == '-')) ++s;
    // A hyphen is accepted inside the loop and refused only as the last character. A label cut off
    // at 63 characters fails below, since neither "." nor ">" follows.
    if (at(text, s - 1) == '-') return 0;
    if (at(text, s) == '.') {
      ++s;
      continue;
    }
    if (at(text, s) == '>') {
      email = true;
      return s + 1;
    }
    return 0;
  }
}

// Chooses the scanner by the character after "<". The caller must have seen the "<" at `pos`, as
// the branches for "?" and "!" do not all test it. Each end string has its own memo entry, and one
// memo must serve only one text.
std::size_t scan_raw_html(std::string_view text, std::size_t pos, HtmlScanMemo& memo) {
  const unsigned char c = at(text, pos + 1);
  if (is_ascii_alpha(c)) return scan_open_tag(text, pos);
  if (c == '/') return scan_closing_tag(text, pos);
  if (c == '?') {
    // Searching from `pos` + 2 keeps the opening "?" from serving as part of the end, so «<?>» is
    // not complete.
    const std::size_t end = memo_find(text, "?>", pos + 2, memo.instruction);
    return end == std::string_view::npos ? 0 : end + 2;
  }
  if (c != '!') return 0;
  const std::string_view rest = text.substr(pos);
  if (rest.starts_with("<!--")) {
    // These two short comments need their own tests: their "-->" overlaps the opening, at `pos` +
    // 2 and `pos` + 3, and the search from `pos` + 4 would miss it.
    if (rest.starts_with("<!-->")) return pos + 5;
    if (rest.starts_with("<!--->")) return pos + 6;
    const std::size_t end = memo_find(text, "-->", pos + 4, memo.comment);
    return end == std::string_view::npos ? 0 : end + 3;
  }
  if (rest.starts_with("<![CDATA[")) {
    const std::size_t end = memo_find(text, "]]>", pos + 9, memo.cdata);
    return end == std::string_view::npos ? 0 : end + 3;
  }
  if (is_ascii_alpha(at(text, pos + 2))) {
    // The letter at `pos` + 2 is already known, so the search starts after it. The first ">" ends
    // the declaration, even one inside quotes.
    const std::size_t end = memo_find(text, ">", pos + 3, memo.declaration);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return 0;
}

// `pos` is at the "["; the result is the position after the matching "]", or 0. An unescaped "["
// inside fails the label at once.
std::size_t scan_link_label(std::string_view text, std::size_t pos) {
  std::size_t q = pos + 1;
  bool has_content = false;
  while (q < text.size()) {
    const char c = text[q];
    // Tested on each step, so a "[" that is never closed costs at most about the length limit and
    // not the rest of the text. The length is counted in bytes.
    if (q - (pos + 1) > MAX_LINK_LABEL_LENGTH) return 0;
    if (c == '[') return 0;
    if (c == ']') break;
    // Both characters are passed over together, so an escaped bracket neither ends nor fails the
    // label. An escape counts as content.
    if (c == '\\' && q + 1 < text.size() &&
        is_ascii_punctuation(static_cast<unsigned char>(text[q + 1]))) {
      has_content = true;
      q += 2;
      continue;
    }
    if (!is_line_white_space(c)) has_content = true;
    ++q;
  }
  // A label of nothing but white space, such as «[ ]», is refused, as is «[]».
  if (q >= text.size() || q - (pos + 1) > MAX_LINK_LABEL_LENGTH || !has_content) return 0;
  return q + 1;
}

// Applies the rules of scan_link_label to a range whose ends are already known, brackets excluded.
// `end` must not exceed the text size, because the characters are read without a bounds test.
bool is_valid_label(std::string_view text, std::size_t begin, std::size_t end) {
  if (end < begin || end - begin > MAX_LINK_LABEL_LENGTH) return false;
  bool has_content = false;
  for (std::size_t q = begin; q < end; ++q) {
    const char c = text[q];
    if (c == '[' || c == ']') return false;
    // The look-ahead stops at `end`, so a backslash that is last in the range does not pair with
    // the character behind it.
    if (c == '\\' && q + 1 < end && is_ascii_punctuation(static_cast<unsigned char>(text[q + 1]))) {
      has_content = true;
      ++q;
      continue;
    }
    if (!is_line_white_space(c)) has_content = true;
  }
  return has_content;
}

namespace {

// The characters a bare link destination treats specially: the white space
// and control characters that end it, the backslash and the parentheses.
constexpr std::array<bool, 256> DESTINATION_STOPS = [] {
  std::array<bool, 256> stops{};
  for (unsigned c = 0; c <= 0x20; ++c) stops[c] = true;
  stops[0x7F] = stops['\\'] = stops['('] = stops[')'] = true;
  return stops;
}();

}  // namespace

// `begin` and `end` delimit the destination without its angle brackets; the result is where
// scanning goes on. An empty bare destination is no failure by itself: it returns `pos` with
// `begin` equal to `end`. On failure the outputs are not written.
std::size_t scan_link_destination(std::string_view text, std::size_t pos, std::size_t& begin,
                                  std::size_t& end) {
  if (at(text, pos) == '<') {
    std::size_t q = pos + 1;
    while (q < text.size()) {
      const char c = text[q];
      if (c == '>') {
        begin = pos + 1;
        end = q;
        return q + 1;
      }
      if (c == '\n' || c == '<') return 0;
      if (c == '\\' && q + 1 < text.size() &&
          is_ascii_punctuation(static_cast<unsigned char>(text[q + 1]))) {
        q += 2;
        continue;
      }
      ++q;
    }
    return 0;
  }
  int depth = 0;
  std::size_t q = pos;
  while (q < text.size()) {
    // Ordinary characters, the bulk of an address, are passed over first.
    while (q < text.size() && !DESTINATION_STOPS[static_cast<unsigned char>(text[q])]) ++q;
    if (q >= text.size()) break;
    const unsigned char c = at(text, q);
    // A backslash before anything but punctuation is an ordinary character and reaches the
    // increment at the bottom, which is needed because the fast loop stops at every backslash.
    if (c == '\\' && is_ascii_punctuation(at(text, q + 1))) {
      q += 2;
      continue;
    }
    if (c <= 0x20 || c == 0x7F) break;
    if (c == '(') {
      if (++depth > MAX_DESTINATION_PARENS) return 0;
    } else if (c == ')') {
      // A ")" with no open partner belongs to the surrounding link. In «a(b)c)» the depth goes to
      // 1 and back to 0, the last ")" stops the scan, and the destination is "a(b)c".
      if (depth == 0) break;
      --depth;
    }
    ++q;
  }
  // A "(" left open, as in «a(b», fails the destination instead of shortening it.
  if (depth != 0) return 0;
  begin = pos;
  end = q;
  return q;
}

// `begin` and `end` exclude the delimiters, and the result is the position after the closing one,
// or 0. Line ends are accepted as ordinary characters.
std::size_t scan_link_title(std::string_view text, std::size_t pos, std::size_t& begin,
                            std::size_t& end) {
  const unsigned char open = at(text, pos);
  const char close = open == '(' ? ')' : static_cast<char>(open);
  if (open != '"' && open != '\'' && open != '(') return 0;
  std::size_t q = pos + 1;
  while (q < text.size()) {
    const char c = text[q];
    if (c == close) {
      begin = pos + 1;
      end = q;
      return q + 1;
    }
    // Parentheses do not nest in a title, so an inner "(" must be escaped. In a quoted title it is
    // ordinary.
    if (open == '(' && c == '(') return 0;
    if (c == '\\' && q + 1 < text.size() &&
        is_ascii_punctuation(static_cast<unsigned char>(text[q + 1]))) {
      q += 2;
      continue;
    }
    ++q;
  }
  return 0;
}

// A quick test of whether unescape_link_text could change anything. It may say yes needlessly, as
// for a lone "&", but a no means the raw text can be used as it is.
bool needs_unescaping(std::string_view raw) {
  // Eight bytes at a time: a lane of `w ^ c` is zero where `w` holds `c`,
  // and the borrow of subtracting one from a zero lane sets its high bit
  // (a lane above a zero one may be set too, but only when there is one).
  constexpr std::uint64_t LANES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH = LANES * 0x80;
  const auto has = [](std::uint64_t w, unsigned char c) {
    const std::uint64_t x = w ^ (LANES * c);
    // A zero lane becomes 0xFF and keeps its high bit; a lane of 0x05 becomes 0x04 and has none. A
    // lane of 0x90 becomes 0x8F, and `~x` clears that bit because it was set before the
    // subtraction.
    return ((x - LANES) & ~x & HIGH) != 0;
  };
  std::size_t q = 0;
  for (; q + 8 <= raw.size(); q += 8) {
    std::uint64_t w = 0;
    // The copy allows any alignment of the text. Byte order does not matter, since only the
    // presence of a match is asked for.
    std::memcpy(&w, raw.data() + q, sizeof w);
    if (has(w, '\\') || has(w, '&')) return true;
  }
  for (; q < raw.size(); ++q) {
    if (raw[q] == '\\' || raw[q] == '&') return true;
  }
  return false;
}

// Works in one pass and does not look at its own output again: «\&amp;» gives the literal text
// "&amp;", because the escaped "&" is already copied when "amp;" is read.
std::string unescape_link_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t q = 0; q < raw.size();) {
    const char c = raw[q];
    if (c == '\\' && q + 1 < raw.size() &&
        is_ascii_punctuation(static_cast<unsigned char>(raw[q + 1]))) {
      out.push_back(raw[q + 1]);
      q += 2;
      continue;
    }
    if (c == '&') {
      std::string_view named;
      char32_t code_point = 0;
      const std::size_t end = scan_character_reference(raw, q, named, code_point);
      // A result of 0 means no reference starts here, and the "&" is copied as it stands.
      if (end != 0) {
        if (named.empty()) {
          utf8::append(out, code_point);
        } else {
          out.append(named);
        }
        q = end;
        continue;
      }
    }
    out.push_back(c);
    ++q;
  }
  return out;
}

// Splits a table row into its cells: outer pipes dropped, cells split at
// every "|" without a backslash right before it (whatever precedes the
// backslash), each cell trimmed. A row without a pipe is one cell.
void split_row(std::string_view row, std::vector<std::string_view>& cells) {
  // The cells are views into the row's text, so that text must outlive them.
  cells.clear();
  row = trim_spaces_tabs(row);
  std::size_t p = 0;
  if (p < row.size() && row[p] == '|') ++p;
  std::size_t cell_start = p;
  bool ended_with_pipe = false;
  while (p < row.size()) {
    const char c = row[p];
    // The backslash stays in the cell, since a view cannot leave out a character in its middle.
    if (c == '\\' && p + 1 < row.size() && row[p + 1] == '|') {
      p += 2;
      ended_with_pipe = false;
      continue;
    }
    if (c == '|') {
      cells.push_back(trim_spaces_tabs(row.substr(cell_start, p - cell_start)));
      cell_start = p + 1;
      ended_with_pipe = true;
      ++p;
      continue;
    }
    ended_with_pipe = false;
    ++p;
  }
  // A closing pipe opens no further cell, so «|a|b|» gives two cells, while «a||b» keeps its empty
  // middle one. An empty row and a lone "|" never enter the pipe branch and give one empty cell.
  if (!ended_with_pipe || cell_start < row.size()) {
    const std::string_view last = trim_spaces_tabs(row.substr(std::min(cell_start, row.size())));
    if (!ended_with_pipe || !last.empty()) cells.push_back(last);
  }
}

// Whether `row` is a table delimiter row («|:--|--:|»); fills `alignments`
// with one entry per cell (using `cells` as scratch).
bool parse_delimiter_row(std::string_view row, std::vector<ColumnAlignment>& alignments,
                         std::vector<std::string_view>& cells) {
  // A row refused partway leaves the entries of the cells before the failure, so `alignments` has
  // meaning only when the result is true.
  alignments.clear();
  // Only "|", "-", ":" and white space, with at least one pipe: most lines
  // fail on their first characters, before any cell is split.
  bool pipe = false;
  for (const char c : row) {
    if (c == '|') {
      pipe = true;
    } else if (c != '-' && c != ':' && c != ' ' && c != '\t') {
      return false;
    }
  }
  if (!pipe) return false;
  split_row(row, cells);
  if (cells.empty()) return false;
  for (const std::string_view cell : cells) {
    // Refuses rows such as «|--||--|», and guarantees the first character read below.
    if (cell.empty()) return false;
    std::size_t p = 0;
    const bool left = cell[p] == ':';
    if (left) ++p;
    const std::size_t dashes_start = p;
    while (p < cell.size() && cell[p] == '-') ++p;
    if (p == dashes_start) return false;
    const bool right = p < cell.size() && cell[p] == ':';
    if (right) ++p;
    // Anything left after the optional closing colon fails the row, such as the second group of
    // dashes in «-- --».
    if (p != cell.size()) return false;
    // «:--:» gives Center, «:--» Left, «--:» Right and «--» Unaligned.
    alignments.push_back(left && right ? ColumnAlignment::Center
                         : left        ? ColumnAlignment::Left
                         : right       ? ColumnAlignment::Right
                                       : ColumnAlignment::Unaligned);
  }
  return true;
}

}  // namespace tarnwick::md
