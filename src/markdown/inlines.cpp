// The inline phase: one paragraph, heading or table cell in, its inline
// events out. It runs in three linear passes over a flat list of items:
//
// 1. Splitting. The lines are read once and cut into items: runs of
//    ordinary characters, and every candidate where inline syntax could
//    begin ("[", "]", "![", "<", backtick runs, "$", each character of a
//    delimiter run that can open or close, character references, escapes,
//    line ends). The cuts made here are final: two texts are never merged
//    later, and a candidate that ends up as nothing becomes a text of its
//    own. The reference scanner and the writer rely on these boundaries.
// 2. Constructs, left to right: code spans, math, autolinks and raw HTML
//    swallow the items they cover; "]" closes a link, image or footnote
//    reference against a bracket stack ("no links inside links").
// 3. Emphasis: the delimiter-run algorithm with a lower bound per delimiter
//    kind, run inside each link's text when the link closes, then over the
//    rest.
//
// Texts are borrowed from the note wherever they are one slice of it; only
// texts assembled from several lines or changed by escapes are owned. The
// lines are joined into one logical text (a copy only when they are not
// already contiguous in the note), so that constructs spanning lines are
// scanned like any other.
#include "markdown/inlines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "markdown/entities.hpp"
#include "markdown/inline_scanners.hpp"
#include "markdown/logical_text.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick::md {

namespace {

enum class ItemKind : std::uint8_t {
  Text,         // a slice of the note: src, len
  EntityText,   // a named reference's replacement: src, len point into the entity table
  NumericText,  // a numeric reference: the code point in `value`
  Emph,         // one character of a "*", "_" or "~" run that can open or close
  Code,         // a backtick run; `len` backticks; `value` is the run's length as a closer
  Math,         // one "$"
  LinkOpen,     // "["
  ImageOpen,    // "!["
  LinkClose,    // "]"
  Html,         // "<"
  SoftBreak,
  HardBreak,
  Prepared,   // finished events prepared[value, value + len)
  WikiReference,  // «[[» or «![[» from pos, its text up to «]]» at `value`
  EmphStart,  // start of the element kind in `value`
  EmphEnd,    // end of the element kind in `value`
  LinkStart,  // prepared[value] is the link or image start
  LinkEnd,    // end of a Link (`value` 0) or an Image (`value` 1)
  Removed,    // swallowed by a construct; yields nothing
};

struct Item {
  ItemKind kind = ItemKind::Text;
  bool can_open = false;
  bool can_close = false;
  std::uint32_t pos = 0;   // logical position of the first character
  std::uint32_t end = 0;   // logical position after the last character
  const char* src = nullptr;
  std::uint32_t len = 0;
  std::uint32_t value = 0;  // Math: the next "$" that can pair with this one, 0 for none
};

struct Delimiter {
  std::uint32_t item;       // first item of the run's remaining characters
  std::uint32_t remaining;  // characters not yet used by an element
  std::uint32_t length;     // the run's original length
  char c;
  bool can_open;
  bool can_close;
  std::int32_t prev;
  std::int32_t next;
};

// The characters where inline syntax may begin, for each setting of the
// two switches that add some: strikethrough (1) adds "~", math (2) adds "$"
// and the braces that decide which "$" pair.
constexpr std::array<std::array<bool, 256>, 4> SPECIAL_CHARACTERS = [] {
  std::array<std::array<bool, 256>, 4> tables{};
  for (std::size_t k = 0; k < tables.size(); ++k) {
    for (const unsigned char c : std::string_view("\n\\`*_[]!<&")) tables[k][c] = true;
    if ((k & 1) != 0) tables[k]['~'] = true;
    if ((k & 2) != 0) tables[k]['$'] = tables[k]['{'] = tables[k]['}'] = true;
  }
  return tables;
}();

const std::array<bool, 256>& special_characters(const ParserOptions& options) {
  return SPECIAL_CHARACTERS[(options.strikethrough ? 1 : 0) + (options.math ? 2 : 0)];
}

struct Bracket {
  std::uint32_t item;
  bool image;
  bool active;
  std::uint32_t delimiter_mark;  // delimiters.size() when the bracket opened
};

}  // namespace

struct InlineScratch::Buffers {
  // The storage of the paragraph's LogicalText, which resets it itself.
  std::string joined;  // the lines joined, when they are not contiguous in the note
  std::vector<std::size_t> line_starts;
  // The working lists of the three passes.
  std::vector<Item> items;
  // The indices of the items that may begin a construct (all but texts and
  // line breaks; a delimiter run by its first character), in order.
  std::vector<std::uint32_t> constructs;
  std::vector<MdEvent> prepared;
  std::vector<Delimiter> delimiters;
  std::vector<Bracket> brackets;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> code_runs;  // (closer length, item)
  // While splitting: for each brace depth from the lowest reached so far up
  // to the current one, the last "$" item at that depth (+1, 0 for none).
  std::vector<std::uint32_t> math_by_depth;

  void clear() {
    items.clear();
    constructs.clear();
    prepared.clear();
    delimiters.clear();
    brackets.clear();
    code_runs.clear();
    math_by_depth.clear();
  }
};

InlineScratch::InlineScratch() : buffers_(std::make_unique<Buffers>()) {
  // Room for an ordinary paragraph from the start, so that the first
  // paragraphs of a note do not grow the lists step by step.
  Buffers& b = *buffers_;
  b.line_starts.reserve(16);
  b.items.reserve(256);
  b.constructs.reserve(128);
  b.prepared.reserve(16);
  b.delimiters.reserve(64);
  b.brackets.reserve(16);
  b.math_by_depth.reserve(8);
}
InlineScratch::~InlineScratch() = default;

namespace {

class InlineParser {
 public:
  InlineParser(std::span<const std::string_view> lines, const InlineEnv* env,
               InlineScratch::Buffers& buffers, std::span<const LineIndent> indents = {})
      : text_(lines, buffers.joined, buffers.line_starts),
        t_(text_.text()),
        lines_(lines),
        indents_(indents),
        env_(env),
        items_(buffers.items),
        constructs_(buffers.constructs),
        prepared_(buffers.prepared),
        delimiters_(buffers.delimiters),
        brackets_(buffers.brackets),
        code_runs_(buffers.code_runs),
        math_by_depth_(buffers.math_by_depth) {
    buffers.clear();
  }

  MdText slice(std::size_t a, std::size_t b) const { return text_.slice(a, b); }
  MdText link_text(std::size_t a, std::size_t b) const { return text_.link_text(a, b); }
  std::size_t line_of(std::size_t pos) const { return text_.line_of(pos); }

  // The math source between logical positions a and b: like slice(), but
  // each line it spans keeps the white space it was indented by after its
  // container markers. Borrowed when that is one slice of the note.
  MdText math_text(std::size_t a, std::size_t b) const {
    if (indents_.empty() || b <= a || t_.substr(a, b - a).find('\n') == std::string_view::npos) {
      return slice(a, b);
    }
    const std::size_t first = line_of(a);
    const std::size_t last = line_of(b);
    const auto line_end = [&](std::size_t l) { return text_.line_start(l) + lines_[l].size(); };
    const auto indent_of = [&](std::size_t l) {
      return std::string_view(lines_[l].data() - indents_[l].bytes, indents_[l].bytes);
    };
    bool one_slice = true;
    for (std::size_t l = first; l < last; ++l) {
      const char* after = lines_[l].data() + lines_[l].size();
      if (indents_[l + 1].tab_spaces != 0 || indent_of(l + 1).data() != after + 1 ||
          *after != '\n') {
        one_slice = false;
        break;
      }
    }
    if (one_slice) {
      const char* begin = lines_[first].data() + (a - text_.line_start(first));
      const char* end = lines_[last].data() + (b - text_.line_start(last));
      return MdText::borrowed(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    }
    std::string text;
    for (std::size_t l = first; l <= last; ++l) {
      const std::size_t from = std::max(a, text_.line_start(l));
      const std::size_t to = std::min(b, line_end(l));
      if (to > from) text.append(t_.substr(from, to - from));
      if (l == last) break;
      text.push_back('\n');
      text.append(indents_[l + 1].tab_spaces, ' ');
      text.append(indent_of(l + 1));
    }
    return MdText::owned(text);
  }

  // A link label as reported: each line end in it, with the spaces and tabs
  // before it, collapsed to one space (the writer writes labels as they
  // are, and a line end there would lose its container prefix).
  MdText label_text(std::size_t a, std::size_t b) const {
    const std::string_view raw = t_.substr(a, b - a);
    if (raw.find('\n') == std::string_view::npos) return slice(a, b);
    std::string label;
    for (const char c : raw) {
      if (c == '\n') {
        while (!label.empty() && is_space_or_tab(label.back())) label.pop_back();
        label.push_back(' ');
      } else {
        label.push_back(c);
      }
    }
    return MdText::owned(label);
  }

  // In a table cell "\|" stands for "|" everywhere, even where backslashes
  // are otherwise literal (code spans, math, raw HTML, autolinks).
  MdText unpipe(MdText text) const {
    if (!env_->table_cell || text.view().find("\\|") == std::string_view::npos) return text;
    std::string unpiped;
    const std::string_view v = text.view();
    for (std::size_t q = 0; q < v.size(); ++q) {
      if (v[q] == '\\' && q + 1 < v.size() && v[q + 1] == '|') continue;
      unpiped.push_back(v[q]);
    }
    return MdText::owned(unpiped);
  }

  void run(MdEventList& out) {
    split();
    if (!constructs_.empty()) {
      resolve_constructs();
      process_emphasis(0);
    }
    emit(out);
  }

 private:
  const char* source_at(std::size_t pos) const {
    if (text_.contiguous()) return lines_[0].data() + pos;
    return lines_[cur_line_].data() + (pos - text_.line_start(cur_line_));
  }

  // ---- pass 1: splitting ------------------------------------------------

  void push(ItemKind kind, std::size_t a, std::size_t b) {
    Item item;
    item.kind = kind;
    item.pos = static_cast<std::uint32_t>(a);
    item.end = static_cast<std::uint32_t>(b);
    item.src = source_at(a);
    item.len = static_cast<std::uint32_t>(b - a);
    items_.push_back(item);
  }

  // An item that may begin a construct: also listed for the construct pass.
  void push_construct(ItemKind kind, std::size_t a, std::size_t b) {
    constructs_.push_back(static_cast<std::uint32_t>(items_.size()));
    push(kind, a, b);
  }

  // The backtick run at [a, b), which closes a code span opened by a run of
  // `closer_length` backticks; the code span pass finds it by that length.
  void push_code(std::size_t a, std::size_t b, std::size_t closer_length) {
    code_runs_.emplace_back(static_cast<std::uint32_t>(closer_length),
                            static_cast<std::uint32_t>(items_.size()));
    push_construct(ItemKind::Code, a, b);
    items_.back().value = static_cast<std::uint32_t>(closer_length);
    has_code_ = true;
  }

  void flush_text(std::size_t a, std::size_t b) {
    if (b > a) push(ItemKind::Text, a, b);
  }

  std::size_t skip_line_start(std::size_t pos) const {
    while (pos < t_.size() && is_space_or_tab(t_[pos])) ++pos;
    return pos;
  }

  // The code point before `pos`, or a space at the start of the text.
  char32_t char_before(std::size_t pos) const {
    if (pos == 0) return ' ';
    const unsigned char c = static_cast<unsigned char>(t_[pos - 1]);
    if (c < 0x80) return c;
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(t_[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t length = 0;
    return utf8::decode(t_, start, length);
  }

  // The code point at `pos`, or a line feed at the end of the text.
  char32_t char_at(std::size_t pos) const {
    if (pos >= t_.size()) return '\n';
    const unsigned char c = static_cast<unsigned char>(t_[pos]);
    if (c < 0x80) return c;
    std::size_t length = 0;
    return utf8::decode(t_, pos, length);
  }

  void split_delimiter_run(char c, std::size_t& i, std::size_t& begin) {
    std::size_t run = 1;
    while (i + run < t_.size() && t_[i + run] == c) ++run;
    const DelimiterRun flags = classify_delimiter_run(c, run, char_before(i),
                                                      char_at(i + run));
    const bool can_open = flags.can_open;
    const bool can_close = flags.can_close;
    // Runs of three or more tildes are never delimiters.
    const bool valid = c != '~' || run <= 2;
    if ((can_open || can_close) && valid) {
      flush_text(begin, i);
      // The run is one construct candidate: its first character stands for
      // it in the construct pass.
      for (std::size_t k = 0; k < run; ++k) {
        if (k == 0) {
          push_construct(ItemKind::Emph, i, i + 1);
        } else {
          push(ItemKind::Emph, i + k, i + k + 1);
        }
        Item& item = items_.back();
        item.can_open = can_open;
        item.can_close = can_close;
        item.value = static_cast<std::uint32_t>(run - k);
      }
      begin = i + run;
    }
    i += run;
  }

  void split() {
    const ParserOptions& options = env_->options;
    const std::array<bool, 256>& special = special_characters(options);

    const std::size_t n = t_.size();
    // An item per eight characters is common; growing by at least doubling
    // keeps a note's reallocations logarithmic in its longest paragraph.
    if (n / 8 + 4 > items_.capacity()) {
      items_.reserve(std::max(n / 8 + 4, 2 * items_.capacity()));
    }
    std::size_t i = skip_line_start(0);
    std::size_t begin = i;
    // Two "$" pair only when the braces between them balance: every "}"
    // closes a "{" after the opener, and all of them are closed. The
    // pending "$" of each depth sit on a stack; a "}" drops the current
    // depth's (nothing after the dip may pair with it), a "{" opens a new
    // level. Each "$" links to the last pending one of its depth.
    math_by_depth_.assign(1, 0);
    cur_line_ = 0;
    while (i < n) {
      // Ordinary characters are passed over in one tight loop.
      const char* const data = t_.data();
      while (i < n && !special[static_cast<unsigned char>(data[i])]) ++i;
      if (i >= n) break;
      const unsigned char c = static_cast<unsigned char>(data[i]);
      switch (c) {
        case '\n': {
          // Trailing spaces and tabs belong to no event; two spaces make a
          // hard break (tabs never do).
          std::size_t e = i;
          while (e > begin && is_space_or_tab(t_[e - 1])) --e;
          const bool hard = i >= 2 && t_[i - 1] == ' ' && t_[i - 2] == ' ';
          flush_text(begin, e);
          push(hard ? ItemKind::HardBreak : ItemKind::SoftBreak, e, i + 1);
          ++cur_line_;
          i = skip_line_start(i + 1);
          begin = i;
          break;
        }
        case '\\': {
          if (i + 1 < n && t_[i + 1] == '\n') {
            flush_text(begin, i);
            push(ItemKind::HardBreak, i, i + 2);
            ++cur_line_;
            i = skip_line_start(i + 2);
            begin = i;
          } else if (env_->table_cell && i + 2 < n && t_[i + 1] == '\\' && t_[i + 2] == '|') {
            // In a cell the backslash of "\|" goes before anything else is
            // read, so here the first backslash escapes the pipe.
            flush_text(begin, i);
            begin = i + 2;
            i += 3;
          } else if (i + 1 < n && is_ascii_punctuation(static_cast<unsigned char>(t_[i + 1]))) {
            flush_text(begin, i);
            if (t_[i + 1] == '`') {
              // The escaped backtick is a text of its own; the backticks
              // after it form a run that can open a code span, and that
              // can close one as a run one longer (backslashes are
              // literal inside code spans).
              push(ItemKind::Text, i + 1, i + 2);
              std::size_t run = 0;
              while (i + 2 + run < n && t_[i + 2 + run] == '`') ++run;
              push_code(i + 2, i + 2 + run, run + 1);
              i += 2 + run;
              begin = i;
            } else {
              begin = i + 1;
              i += 2;
            }
          } else {
            ++i;
          }
          break;
        }
        case '`': {
          std::size_t run = 1;
          while (i + run < n && t_[i + run] == '`') ++run;
          flush_text(begin, i);
          push_code(i, i + run, run);
          i += run;
          begin = i;
          break;
        }
        case '*':
        case '_':
        case '~':
          split_delimiter_run(static_cast<char>(c), i, begin);
          break;
        case '[':
          flush_text(begin, i);
          push_construct(ItemKind::LinkOpen, i, i + 1);
          begin = ++i;
          break;
        case ']':
          flush_text(begin, i);
          push_construct(ItemKind::LinkClose, i, i + 1);
          begin = ++i;
          break;
        case '!':
          if (i + 1 < n && t_[i + 1] == '[') {
            flush_text(begin, i);
            push_construct(ItemKind::ImageOpen, i, i + 2);
            i += 2;
            begin = i;
          } else {
            ++i;
          }
          break;
        case '<':
          if (i + 1 < n && t_[i + 1] == '\\') {
            ++i;
          } else {
            flush_text(begin, i);
            push_construct(ItemKind::Html, i, i + 1);
            begin = ++i;
          }
          break;
        case '&': {
          std::string_view named;
          char32_t code_point = 0;
          const std::size_t end = scan_character_reference(t_, i, named, code_point);
          if (end == 0) {
            ++i;
            break;
          }
          flush_text(begin, i);
          if (named.empty()) {
            push(ItemKind::NumericText, i, end);
            items_.back().value = code_point;
          } else {
            push(ItemKind::EntityText, i, end);
            items_.back().src = named.data();
            items_.back().len = static_cast<std::uint32_t>(named.size());
          }
          i = end;
          begin = i;
          break;
        }
        case '$': {
          flush_text(begin, i);
          push_construct(ItemKind::Math, i, i + 1);
          Item& item = items_.back();
          item.can_open = !is_white_space_code_point(char_at(i + 1)) || i + 1 == n;
          item.can_close = i > 0 && !is_white_space_code_point(char_before(i));
          std::uint32_t& pending = math_by_depth_.back();
          if (pending != 0) {
            items_[pending - 1].value = static_cast<std::uint32_t>(items_.size() - 1);
          }
          pending = static_cast<std::uint32_t>(items_.size());
          has_math_ = true;
          begin = ++i;
          break;
        }
        case '{':
          math_by_depth_.push_back(0);
          ++i;
          break;
        case '}':
          math_by_depth_.pop_back();
          if (math_by_depth_.empty()) math_by_depth_.push_back(0);  // a depth never reached
          ++i;
          break;
        default:
          ++i;
          break;
      }
    }
    flush_text(begin, n);
  }

  // ---- pass 2: constructs -------------------------------------------------

  // Marks every item from `k` on that ends at or before `end` as swallowed;
  // a text reaching past `end` keeps its remainder. Returns the first item
  // not swallowed.
  std::size_t swallow_to(std::size_t k, std::size_t end) {
    while (k < items_.size() && items_[k].end <= end) {
      items_[k].kind = ItemKind::Removed;
      ++k;
    }
    if (k < items_.size() && items_[k].pos < end) {
      Item& item = items_[k];
      if (item.kind == ItemKind::Text) {
        const std::uint32_t cut = static_cast<std::uint32_t>(end) - item.pos;
        item.src += cut;
        item.len -= cut;
        item.pos = static_cast<std::uint32_t>(end);
      } else {
        item.kind = ItemKind::Removed;
        ++k;
      }
    }
    return k;
  }

  void make_prepared(std::size_t k, MdEvent event) {
    items_[k].kind = ItemKind::Prepared;
    items_[k].value = static_cast<std::uint32_t>(prepared_.size());
    items_[k].len = 1;
    prepared_.push_back(std::move(event));
  }

  void prepare_code_index() {
    std::sort(code_runs_.begin(), code_runs_.end());
  }

  std::size_t resolve_code(std::size_t k) {
    Item& opener = items_[k];
    const std::uint32_t length = opener.len;
    if (length == 0) {
      opener.kind = ItemKind::Removed;
      return k + 1;
    }
    const auto it = std::lower_bound(code_runs_.begin(), code_runs_.end(),
                                     std::make_pair(length, static_cast<std::uint32_t>(k + 1)));
    if (it == code_runs_.end() || it->first != length) {
      opener.kind = ItemKind::Text;
      return k + 1;
    }
    const std::size_t j = it->second;
    const std::size_t content_begin = opener.end;
    const std::size_t content_end = items_[j].end - items_[j].value;
    std::string_view content = t_.substr(content_begin, content_end - content_begin);
    // One look at each character: whether the span crosses a line end, and
    // whether it holds nothing but spaces and line ends.
    bool multiline = false;
    bool all_spaces = true;
    for (const char c : content) {
      if (c == '\n') {
        multiline = true;
      } else if (c != ' ') {
        all_spaces = false;
      }
    }
    const auto is_space_at = [&](std::size_t q) { return content[q] == ' ' || content[q] == '\n'; };
    std::size_t a = content_begin;
    std::size_t b = content_end;
    if (!all_spaces && content.size() >= 2 && is_space_at(0) && is_space_at(content.size() - 1)) {
      ++a;
      --b;
    }
    MdText code;
    if (!multiline) {
      code = slice(a, b);
    } else {
      std::string assembled(t_.substr(a, b - a));
      std::replace(assembled.begin(), assembled.end(), '\n', ' ');
      code = MdText::owned(assembled);
    }
    make_prepared(k, MdEvent::with_text(MdEventKind::CodeSpan, unpipe(std::move(code))));
    for (std::size_t q = k + 1; q <= j; ++q) items_[q].kind = ItemKind::Removed;
    return j + 1;
  }

  std::size_t resolve_math(std::size_t k) {
    Item& opener = items_[k];
    if (!opener.can_open) {
      opener.kind = ItemKind::Text;
      return k + 1;
    }
    const auto is_math = [&](std::size_t q) {
      return q < items_.size() && items_[q].kind == ItemKind::Math;
    };
    const bool display = is_math(k + 1) && items_[k + 1].pos == opener.end;
    const std::size_t j = items_[display ? k + 1 : k].value;
    bool found = false;
    if (j != 0) {
      found =
          display ? (is_math(j + 1) && items_[j + 1].pos == items_[j].end) : items_[j].can_close;
    }
    if (!found) {
      opener.kind = ItemKind::Text;
      return k + 1;
    }
    const std::size_t content_begin = opener.end + (display ? 1 : 0);
    const std::size_t content_end = items_[j].pos;
    make_prepared(k,
                  MdEvent::with_text(display ? MdEventKind::MathDisplay : MdEventKind::MathInline,
                                     unpipe(math_text(content_begin, content_end))));
    const std::size_t last = display ? j + 1 : j;
    for (std::size_t q = k + 1; q <= last; ++q) items_[q].kind = ItemKind::Removed;
    return last + 1;
  }

  std::size_t resolve_html(std::size_t k) {
    const std::size_t pos = items_[k].pos;
    bool email = false;
    std::size_t end = scan_autolink(t_, pos, email);
    if (end != 0) {
      const std::size_t first = prepared_.size();
      const MdText address = unpipe(slice(pos + 1, end - 1));
      prepared_.push_back(MdEvent::start_of(MdElement::link(
          email ? LinkKind::EmailAutolink : LinkKind::UriAutolink, address, MdText(), MdText())));
      prepared_.push_back(MdEvent::text_event(address));
      prepared_.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Link).end()));
      items_[k].kind = ItemKind::Prepared;
      items_[k].value = static_cast<std::uint32_t>(first);
      items_[k].len = 3;
      return swallow_to(k + 1, end);
    }
    end = scan_raw_html(t_, pos, html_memo_);
    if (end != 0) {
      make_prepared(k, MdEvent::with_text(MdEventKind::RawHtml, unpipe(slice(pos, end))));
      return swallow_to(k + 1, end);
    }
    items_[k].kind = ItemKind::Text;
    return k + 1;
  }

  // The first occurrence of `what` at or after `from`, or npos, remembered
  // in `memo`: searches come at increasing positions, and one answer serves
  // every start up to it, so all searches together read the text once.
  struct FindMemo {
    std::size_t from = std::string_view::npos;
    std::size_t at = std::string_view::npos;
  };
  std::size_t find_from(std::string_view what, std::size_t from, FindMemo& memo) const {
    if (memo.from != std::string_view::npos && from >= memo.from && from <= memo.at) {
      return memo.at;
    }
    memo.from = from;
    memo.at = t_.find(what, from);
    return memo.at;
  }

  // A reference «[[text]]» or embed «![[text]]» at item `k`: the text runs
  // to the first «]]» and must not be empty or cross a line end. It is taken
  // as written (in a table cell with "\|" read as "|"), so emphasis markers,
  // backticks, dollars, brackets and entities inside it are its characters,
  // and its brackets open and close nothing else: «[[X|Y]](u)» is a
  // reference and then text. Constructs that begin before it (a code span,
  // math, raw HTML) have already taken it. «[[^1]]» around a defined
  // footnote stays the footnote reference. Returns the item after it, or 0
  // when there is none here.
  std::size_t resolve_wiki_reference(std::size_t k) {
    const Item& opener = items_[k];
    if (k + 1 >= items_.size()) return 0;
    const Item& second = items_[k + 1];
    if (second.kind != ItemKind::LinkOpen || second.pos != opener.end) return 0;
    const std::size_t text_begin = second.end;
    const std::size_t close = find_from("]]", text_begin, wiki_close_memo_);
    if (close == std::string_view::npos || close == text_begin) return 0;
    if (find_from("\n", text_begin, line_end_memo_) < close) return 0;
    if (env_->options.footnotes && t_[text_begin] == '^' && !env_->footnote_labels.empty() &&
        is_valid_label(t_, text_begin + 1, close) &&
        env_->footnote_labels.count(normalize_label(t_.substr(text_begin + 1, close - text_begin - 1)))) {
      return 0;
    }
    // Its texts are sliced when the events are emitted: a note that is one
    // paragraph of references would otherwise hold five prepared events
    // per reference next to its items.
    items_[k].kind = ItemKind::WikiReference;
    items_[k].value = static_cast<std::uint32_t>(close);
    return swallow_to(k + 1, close + 2);
  }

  bool bracket_active(std::size_t index) const {
    const Bracket& b = brackets_[index];
    if (!b.active || index < inactive_all_floor_) return false;
    return b.image || index >= inactive_link_floor_;
  }

  void pop_bracket() {
    brackets_.pop_back();
    inactive_link_floor_ = std::min(inactive_link_floor_, brackets_.size());
    inactive_all_floor_ = std::min(inactive_all_floor_, brackets_.size());
  }

  // An inline link's parenthesised part at `pos` (t_[pos] == '('). Returns
  // the position after ")", or 0.
  std::size_t scan_inline_link(std::size_t pos, std::size_t& dest_begin, std::size_t& dest_end,
                               std::size_t& title_begin, std::size_t& title_end) const {
    const auto skip = [&](std::size_t q) {
      while (q < t_.size() && is_line_white_space(t_[q])) ++q;
      return q;
    };
    std::size_t q = skip(pos + 1);
    dest_begin = dest_end = title_begin = title_end = q;
    if (q < t_.size() && t_[q] == ')') return q + 1;
    const std::size_t after_dest = scan_link_destination(t_, q, dest_begin, dest_end);
    if (after_dest == 0) return 0;
    q = skip(after_dest);
    title_begin = title_end = q;
    if (q < t_.size() && q > after_dest && (t_[q] == '"' || t_[q] == '\'' || t_[q] == '(')) {
      const std::size_t after_title = scan_link_title(t_, q, title_begin, title_end);
      if (after_title == 0) return 0;
      q = skip(after_title);
    }
    if (q < t_.size() && t_[q] == ')') return q + 1;
    return 0;
  }

  std::size_t close_link(std::size_t k, MdElement element, std::size_t consumed_end) {
    const Bracket opener = brackets_.back();
    const bool image = opener.image;
    const std::size_t first = prepared_.size();
    prepared_.push_back(MdEvent::start_of(std::move(element)));
    items_[opener.item].kind = ItemKind::LinkStart;
    items_[opener.item].value = static_cast<std::uint32_t>(first);
    items_[k].kind = ItemKind::LinkEnd;
    items_[k].value = image ? 1 : 0;
    process_emphasis(opener.delimiter_mark);
    delimiters_.resize(opener.delimiter_mark);
    pop_bracket();
    // No links inside links: every "[" before a link can no longer open one.
    if (!image) inactive_link_floor_ = brackets_.size();
    return swallow_to(k + 1, consumed_end);
  }

  std::size_t resolve_close(std::size_t k) {
    if (brackets_.empty()) {
      items_[k].kind = ItemKind::Text;
      return k + 1;
    }
    if (!bracket_active(brackets_.size() - 1)) {
      pop_bracket();
      items_[k].kind = ItemKind::Text;
      return k + 1;
    }
    const Bracket opener = brackets_.back();
    const std::size_t text_begin = items_[opener.item].end;
    const std::size_t text_end = items_[k].pos;
    const std::size_t after = items_[k].end;
    const auto make = [&](LinkKind link_kind, MdText destination, MdText title, MdText ref_label) {
      return opener.image ? MdElement::image(link_kind, std::move(destination), std::move(title),
                                             std::move(ref_label))
                          : MdElement::link(link_kind, std::move(destination), std::move(title),
                                            std::move(ref_label));
    };

    // Inline link «[text](destination "title")».
    if (after < t_.size() && t_[after] == '(') {
      std::size_t db = 0, de = 0, tb = 0, te = 0;
      const std::size_t end = scan_inline_link(after, db, de, tb, te);
      if (end != 0) {
        return close_link(
            k, make(LinkKind::InlineLink, link_text(db, de), link_text(tb, te), MdText()), end);
      }
    }

    // Reference forms: full «[text][label]», collapsed «[text][]», and
    // shortcut «[text]».
    LinkKind link_kind = LinkKind::ShortcutReference;
    std::size_t label_begin = text_begin;
    std::size_t label_end = text_end;
    std::size_t consumed_end = after;
    if (after < t_.size() && t_[after] == '[') {
      if (after + 1 < t_.size() && t_[after + 1] == ']') {
        link_kind = LinkKind::CollapsedReference;
        consumed_end = after + 2;
      } else if (const std::size_t label_after = scan_link_label(t_, after); label_after != 0) {
        link_kind = LinkKind::FullReference;
        label_begin = after + 1;
        label_end = label_after - 1;
        consumed_end = label_after;
      }
    }
    const auto lookup = [&]() -> const LinkReference* {
      if (env_->references.empty() || !is_valid_label(t_, label_begin, label_end)) return nullptr;
      return env_->references.find(
          normalize_label(t_.substr(label_begin, label_end - label_begin)));
    };
    // A full reference to a defined label is a link, whatever its text.
    const LinkReference* reference = link_kind == LinkKind::FullReference ? lookup() : nullptr;
    // Footnote reference «[^label]», only for a label the note defines. It
    // takes its own brackets and nothing after them («[^a][^b]» is two
    // references, the «[]» of «[^a][]» stays text); in «![^1]» the «!» is
    // text before it.
    if (reference == nullptr && env_->options.footnotes && text_end > text_begin + 1 &&
        t_[text_begin] == '^' && !env_->footnote_labels.empty() &&
        is_valid_label(t_, text_begin + 1, text_end) &&
        env_->footnote_labels.count(
            normalize_label(t_.substr(text_begin + 1, text_end - text_begin - 1)))) {
      Item& open_item = items_[opener.item];
      const MdText bang = MdText::borrowed(std::string_view(open_item.src, 1));
      const std::size_t first = prepared_.size();
      if (opener.image) prepared_.push_back(MdEvent::text_event(bang));
      prepared_.push_back(MdEvent::footnote_ref(slice(text_begin + 1, text_end)));
      open_item.kind = ItemKind::Prepared;
      open_item.value = static_cast<std::uint32_t>(first);
      open_item.len = static_cast<std::uint32_t>(prepared_.size() - first);
      for (std::size_t q = opener.item + 1; q <= k; ++q) items_[q].kind = ItemKind::Removed;
      delimiters_.resize(opener.delimiter_mark);
      pop_bracket();
      inactive_all_floor_ = brackets_.size();
      inactive_link_floor_ = brackets_.size();
      return k + 1;
    }
    if (link_kind != LinkKind::FullReference) reference = lookup();
    if (reference == nullptr) {
      pop_bracket();
      items_[k].kind = ItemKind::Text;
      return k + 1;
    }
    return close_link(k,
                      make(link_kind, reference->destination, reference->title,
                           label_text(label_begin, label_end)),
                      consumed_end);
  }

  void resolve_constructs() {
    if (has_code_) prepare_code_index();
    // Only the items that may begin a construct are visited; texts and line
    // breaks between them are passed over without being looked at.
    std::size_t k = 0;
    for (const std::uint32_t candidate : constructs_) {
      if (candidate < k) continue;  // swallowed, or a later character of a run
      k = candidate;
      Item& item = items_[k];
      switch (item.kind) {
        case ItemKind::Code:
          k = resolve_code(k);
          break;
        case ItemKind::Math:
          k = resolve_math(k);
          break;
        case ItemKind::Html:
          k = resolve_html(k);
          break;
        case ItemKind::LinkOpen:
        case ItemKind::ImageOpen:
          if (env_->options.wiki_references) {
            if (const std::size_t after = resolve_wiki_reference(k); after != 0) {
              k = after;
              break;
            }
          }
          brackets_.push_back(Bracket{static_cast<std::uint32_t>(k),
                                      item.kind == ItemKind::ImageOpen, true,
                                      static_cast<std::uint32_t>(delimiters_.size())});
          ++k;
          break;
        case ItemKind::LinkClose:
          k = resolve_close(k);
          break;
        case ItemKind::Emph: {
          const std::uint32_t run = item.value;
          const std::int32_t index = static_cast<std::int32_t>(delimiters_.size());
          delimiters_.push_back(Delimiter{static_cast<std::uint32_t>(k), run, run, t_[item.pos],
                                          item.can_open, item.can_close, index - 1, index + 1});
          k += run;
          break;
        }
        default:
          ++k;
          break;
      }
    }
  }

  // ---- pass 3: emphasis ---------------------------------------------------

  void process_emphasis(std::size_t bottom) {
    const std::int32_t size = static_cast<std::int32_t>(delimiters_.size());
    const std::int32_t base = static_cast<std::int32_t>(bottom);
    if (base >= size) return;
    for (std::int32_t d = base; d < size; ++d) {
      delimiters_[d].prev = d - 1;
      delimiters_[d].next = d + 1;
    }
    // Lower bounds for the opener search, per delimiter character, whether
    // the closer can also open, and its length modulo 3: a failed search is
    // never repeated, which keeps the pass linear.
    std::int32_t bottoms[3][2][3];
    for (auto& by_char : bottoms) {
      for (auto& by_open : by_char) {
        for (auto& b : by_open) b = base - 1;
      }
    }
    const auto unlink = [&](std::int32_t d) {
      const std::int32_t p = delimiters_[d].prev;
      const std::int32_t n = delimiters_[d].next;
      if (p >= base) delimiters_[p].next = n;
      if (n < size) delimiters_[n].prev = p;
    };
    std::int32_t cur = base;
    while (cur < size) {
      Delimiter& closer = delimiters_[cur];
      if (!closer.can_close) {
        cur = closer.next;
        continue;
      }
      const int ci = closer.c == '*' ? 0 : closer.c == '_' ? 1 : 2;
      std::int32_t& bound = bottoms[ci][closer.can_open ? 1 : 0][closer.length % 3];
      std::int32_t o = closer.prev;
      bool found = false;
      while (o >= base && o > bound) {
        const Delimiter& opener = delimiters_[o];
        if (opener.c == closer.c && opener.can_open) {
          if (closer.c == '~') {
            found = opener.remaining == closer.remaining;
          } else {
            const bool odd = (closer.can_open || opener.can_close) &&
                             (opener.length + closer.length) % 3 == 0 &&
                             !(opener.length % 3 == 0 && closer.length % 3 == 0);
            found = !odd;
          }
          if (found) break;
        }
        o = opener.prev;
      }
      if (!found) {
        bound = closer.prev;
        const std::int32_t next = closer.next;
        if (!closer.can_open) unlink(cur);
        cur = next;
        continue;
      }
      Delimiter& opener = delimiters_[o];
      std::uint32_t use;
      MdElementKind kind;
      if (closer.c == '~') {
        use = closer.remaining;
        kind = MdElementKind::Strikethrough;
      } else {
        use = closer.remaining >= 2 && opener.remaining >= 2 ? 2 : 1;
        kind = use == 2 ? MdElementKind::StrongEmphasis : MdElementKind::Emphasis;
      }
      const std::uint32_t start_item = opener.item + opener.remaining - use;
      items_[start_item].kind = ItemKind::EmphStart;
      items_[start_item].value = static_cast<std::uint32_t>(kind);
      for (std::uint32_t q = 1; q < use; ++q) items_[start_item + q].kind = ItemKind::Removed;
      opener.remaining -= use;
      items_[closer.item].kind = ItemKind::EmphEnd;
      items_[closer.item].value = static_cast<std::uint32_t>(kind);
      for (std::uint32_t q = 1; q < use; ++q) items_[closer.item + q].kind = ItemKind::Removed;
      closer.item += use;
      closer.remaining -= use;
      // Delimiters between the two are plain text from now on.
      opener.next = cur;
      closer.prev = o;
      if (opener.remaining == 0) unlink(o);
      if (closer.remaining == 0) {
        const std::int32_t next = closer.next;
        unlink(cur);
        cur = next;
      }
    }
  }

  // ---- output -------------------------------------------------------------

  // Events are built in place in `out`: an event is large, and a temporary
  // would cost a move and a second destruction for every text.
  static void emit_text(MdEventList& out, MdText text) {
    MdEvent& e = out.emplace_back();
    e.text = std::move(text);
  }

  static void emit_plain(MdEventList& out, MdEventKind kind) { out.emplace_back().kind = kind; }

  static void emit_element(MdEventList& out, MdElementKind kind, bool start) {
    MdEvent& e = out.emplace_back();
    if (start) {
      e.kind = MdEventKind::ElementStart;
      e.element = kind;
    } else {
      e.kind = MdEventKind::ElementEnd;
      e.end.kind = kind;
    }
  }

  void emit(MdEventList& out) {
    // Grow geometrically: `out` holds the whole note, and reserving just
    // enough for each paragraph would copy it once per paragraph. The slack
    // leaves room for the ends of the blocks around this text, so that a
    // note that is one long paragraph is not copied into twice the room for
    // its last few events.
    constexpr std::size_t SLACK = 64;
    const std::size_t needed = out.size() + items_.size();
    if (needed > out.capacity()) out.reserve(std::max(needed + SLACK, out.capacity() * 2));
    for (const Item& item : items_) {
      // Texts are most items: they are told apart before the switch.
      if (item.kind == ItemKind::Text) {
        if (item.len > 0) emit_text(out, MdText::borrowed(std::string_view(item.src, item.len)));
        continue;
      }
      switch (item.kind) {
        case ItemKind::Text:
        case ItemKind::EntityText:
        case ItemKind::Emph:
        case ItemKind::Code:
        case ItemKind::Math:
        case ItemKind::LinkOpen:
        case ItemKind::ImageOpen:
        case ItemKind::LinkClose:
        case ItemKind::Html:
          if (item.len > 0) emit_text(out, MdText::borrowed(std::string_view(item.src, item.len)));
          break;
        case ItemKind::NumericText: {
          std::string encoded;
          utf8::append(encoded, static_cast<char32_t>(item.value));
          emit_text(out, MdText::owned(encoded));
          break;
        }
        case ItemKind::SoftBreak:
          emit_plain(out, MdEventKind::SoftLineBreak);
          break;
        case ItemKind::HardBreak:
          emit_plain(out, MdEventKind::HardLineBreak);
          break;
        case ItemKind::Prepared:
          for (std::uint32_t q = 0; q < item.len; ++q)
            out.push_back(std::move(prepared_[item.value + q]));
          break;
        case ItemKind::WikiReference: {
          // The opener («[» or «![»), the second «[», the text, and each «]».
          const std::size_t text_begin = item.end + 1;
          const std::size_t close = item.value;
          emit_text(out, slice(item.pos, item.end));
          emit_text(out, slice(item.end, text_begin));
          emit_text(out, unpipe(slice(text_begin, close)));
          emit_text(out, slice(close, close + 1));
          emit_text(out, slice(close + 1, close + 2));
          break;
        }
        case ItemKind::EmphStart:
          emit_element(out, static_cast<MdElementKind>(item.value), true);
          break;
        case ItemKind::EmphEnd:
          emit_element(out, static_cast<MdElementKind>(item.value), false);
          break;
        case ItemKind::LinkStart:
          out.push_back(std::move(prepared_[item.value]));
          break;
        case ItemKind::LinkEnd:
          emit_element(out, item.value == 1 ? MdElementKind::Image : MdElementKind::Link, false);
          break;
        case ItemKind::Removed:
          break;
      }
    }
  }

  const LogicalText text_;
  const std::string_view t_;  // text_.text()
  std::span<const std::string_view> lines_;
  std::span<const LineIndent> indents_;  // empty, or one per line
  const InlineEnv* env_;
  std::size_t cur_line_ = 0;

  std::vector<Item>& items_;
  std::vector<std::uint32_t>& constructs_;
  std::vector<MdEvent>& prepared_;
  std::vector<Delimiter>& delimiters_;
  std::vector<Bracket>& brackets_;
  std::size_t inactive_link_floor_ = 0;  // brackets below this index cannot open links
  std::size_t inactive_all_floor_ = 0;   // brackets below this index cannot open anything
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& code_runs_;
  std::vector<std::uint32_t>& math_by_depth_;
  HtmlScanMemo html_memo_;
  FindMemo wiki_close_memo_;  // the next «]]»
  FindMemo line_end_memo_;    // the next line end
  bool has_code_ = false;
  bool has_math_ = false;
};

}  // namespace

// Lines without any character that may begin inline syntax (most table
// cells, many headings and list items) hold nothing but their texts and
// the breaks between them: they are delivered as the three passes would
// deliver them, without building any items. Returns false, having done
// nothing, when some line has such a character.
bool parse_plain_lines(std::span<const std::string_view> lines, const ParserOptions& options,
                       MdEventList& out) {
  const std::array<bool, 256>& special = special_characters(options);
  for (const std::string_view line : lines) {
    for (const char c : line) {
      if (special[static_cast<unsigned char>(c)]) return false;
    }
  }
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string_view line = lines[l];
    // Blanks around each line belong to no event; two spaces before a line
    // end make a hard break (tabs never do).
    std::size_t b = 0;
    while (b < line.size() && is_space_or_tab(line[b])) ++b;
    std::size_t e = line.size();
    while (e > b && is_space_or_tab(line[e - 1])) --e;
    if (e > b) out.emplace_back().text = MdText::borrowed(line.substr(b, e - b));
    if (l + 1 < lines.size()) {
      const bool hard = line.size() >= 2 && line.substr(line.size() - 2) == "  ";
      out.emplace_back().kind = hard ? MdEventKind::HardLineBreak : MdEventKind::SoftLineBreak;
    }
  }
  return true;
}

// Items keep positions in 32 bits; a paragraph longer than this (no note
// comes near it) is delivered as plain lines instead of overflowing them.
constexpr std::size_t MAX_INLINE_TEXT = 0xFFFFFFF0u;

void parse_inlines(std::span<const std::string_view> lines, const InlineEnv& env, MdEventList& out,
                   std::span<const LineIndent> indents) {
  if (lines.empty()) return;
  std::size_t total = 0;
  for (const std::string_view line : lines) total += line.size() + 1;
  if (total > MAX_INLINE_TEXT) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out.emplace_back().kind = MdEventKind::SoftLineBreak;
      if (!lines[i].empty()) out.emplace_back().text = MdText::borrowed(lines[i]);
    }
    return;
  }
  if (parse_plain_lines(lines, env.options, out)) return;
  if (env.scratch != nullptr) {
    InlineParser parser(lines, &env, env.scratch->buffers(), indents);
    parser.run(out);
    return;
  }
  InlineScratch::Buffers buffers;
  InlineParser parser(lines, &env, buffers, indents);
  parser.run(out);
}

}  // namespace tarnwick::md
