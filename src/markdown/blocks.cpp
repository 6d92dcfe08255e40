// The block phase of the parser. It reads the note line by line and builds
// the block tree first: for each line it walks the open containers (block
// quotes, list items, footnote definitions) and consumes their prefixes, then
// opens new blocks, then hands the rest of the line to the deepest block
// (or, for a lazy continuation line, to the open paragraph). Paragraphs give
// up their leading link reference definitions when they close, so once the
// whole tree is built every definition and footnote label of the note is
// known. A second walk then emits the events in document order and calls the
// inline phase for every paragraph, heading and table cell.
//
// The tree lives in one vector of nodes linked by indices, and both walks are
// loops over parent and sibling links: nesting depth costs memory, never
// stack. Contents are views into the note: paragraph lines and table cells
// as string views, code and HTML lines as pieces that are merged into one
// text wherever they are contiguous in the source.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <type_traits>
#include <vector>

#include "markdown/inline_scanners.hpp"
#include "markdown/inlines.hpp"
#include "markdown/parser.hpp"
#include "util/unicode.hpp"

namespace tarnwick {
namespace md {
namespace {

constexpr int CODE_INDENT = 4;
constexpr int TAB_STOP = 4;
// A footnote definition's continuation lines are indented by this many
// columns.
constexpr int FOOTNOTE_INDENT = 4;
// Every note may emit this many table cells, plus two per byte of input
// (see table_cell_budget_).
constexpr std::size_t MIN_TABLE_CELL_BUDGET = 1 << 16;
// An ordered list number has at most nine digits, so it always fits.
constexpr int MAX_LIST_DIGITS = 9;

enum class BlockType : std::uint8_t {
  Document,       // the root
  BlockQuote,     // «> a»
  List,           // the run of items «- a» «- b»
  Item,           // «- a», «1. a»
  Footnote,       // «[^1]: a»
  Paragraph,      // «a»
  Heading,        // «# a», or «a» over «===»
  ThematicBreak,  // «***»
  Code,           // «```» fenced or indented by four columns
  Html,           // «<div>» and the six other kinds
  Table,          // «| a |» over «|---|»
};

// Blocks that hold other blocks.
bool is_container(BlockType t) {
  return t == BlockType::Document || t == BlockType::BlockQuote || t == BlockType::List ||
         t == BlockType::Item || t == BlockType::Footnote;
}

// Leaf blocks that take the rest of a line as text (so no block can start
// inside them on that line).
bool accepts_lines(BlockType t) {
  return t == BlockType::Paragraph || t == BlockType::Heading || t == BlockType::Code ||
         t == BlockType::Table;
}

// What a list marker says about its item.
struct ListMarker {
  bool ordered = false;
  char bullet_char = 0;  // '-', '+', '*'; or '.' / ')' for ordered
  std::uint64_t start = 0;
  int padding = 0;
  int marker_offset = 0;
};

// One piece of a code or HTML block line: a slice of the note, or (when
// `spaces` is set) that many owned spaces standing for a partly used tab, or
// (when `owned_newline` is set) a line feed standing for a bare carriage
// return.
struct Piece {
  const char* data = nullptr;
  std::uint32_t size = 0;
  std::uint8_t spaces = 0;
  bool owned_newline = false;
  bool line_end = false;  // the last piece of a source line
};

// A table's columns and cells; rows are padded or cut to the column count.
struct TableData {
  std::vector<ColumnAlignment> alignments;
  std::vector<std::string_view> cells;  // header first, then each row, `alignments.size()` per row
};

// One node of the block tree. Nodes refer to each other by index into the
// parser's vector; 32-bit indices hold any note below 2 GiB (every block
// takes at least one byte of input).
struct Block {
  BlockType type = BlockType::Document;
  bool open = true;
  bool fenced = false;
  bool tight = true;
  bool ordered = false;
  bool setext = false;
  bool lc_ends_blank = false;  // the last child ends with a blank line
  char bullet_char = 0;  // list and item: '-', '+', '*'; or '.' / ')' for ordered
  char fence_char = 0;
  std::int8_t task = -1;  // paragraph: -1 none, 0 unchecked, 1 checked
  std::uint8_t level = 0;
  std::uint8_t html_kind = 0;
  std::optional<CalloutKind> callout;
  std::int32_t parent = -1;
  std::int32_t first_child = -1;
  std::int32_t last_child = -1;
  std::int32_t next = -1;
  std::int32_t prev = -1;
  std::uint32_t begin = 0;  // range in lines_ (paragraph, heading) or pieces_ (code, html)
  std::uint32_t end = 0;
  std::uint32_t keep_end = 0;  // indented code: pieces end after the last non-blank line
  std::uint32_t table = 0;     // index into tables_
  int marker_offset = 0;
  int padding = 0;
  std::uint32_t fence_length = 0;  // at most a line's length
  int fence_offset = 0;
  std::uint32_t start = 0;  // a list number has at most MAX_LIST_DIGITS digits
  // Line numbers: 32 bits hold every line of a note below 2 GiB.
  std::int32_t start_line = 0;
  std::int32_t touch = -1;       // last line whose container was this block or below it
  std::int32_t blank_mark = -2;  // line at which this block was marked as ending blank
  // Fenced code: the raw info string; footnote definition: the label as
  // written (no block has both). A slice of the note, as an offset and a
  // length (see BlockParser::text_of).
  std::uint32_t text_at = 0;
  std::uint32_t text_size = 0;
};

static_assert(std::is_trivially_destructible_v<Block>, "BlockStore never destroys a block");

// The nodes of the block tree, in chunks of a fixed size: the store grows
// without moving what it holds, so a note of many blocks never holds its tree
// twice while the tree grows (a vector's regrowth would), and nothing needs
// reserving up front.
class BlockStore {
 public:
  Block& operator[](std::size_t i) { return slot(i); }
  std::size_t size() const { return size_; }
  Block& emplace_back() {
    if ((size_ & (CHUNK - 1)) == 0) chunks_.emplace_back(new Storage[CHUNK]);  // left uninitialised
    return *new (&slot(size_++)) Block();
  }

 private:
  static constexpr std::size_t CHUNK_BITS = 10;
  static constexpr std::size_t CHUNK = std::size_t{1} << CHUNK_BITS;
  // Room for one block, left unconstructed until it is used.
  struct Storage {
    alignas(Block) unsigned char bytes[sizeof(Block)];
  };

  Block& slot(std::size_t i) {
    return *std::launder(
        reinterpret_cast<Block*>(chunks_[i >> CHUNK_BITS][i & (CHUNK - 1)].bytes));
  }

  std::vector<std::unique_ptr<Storage[]>> chunks_;
  std::size_t size_ = 0;
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
using unicode::ascii_lower;

// ASCII case-insensitive equality.
bool iequals(std::string_view a, std::string_view b) { return unicode::equals_ignoring_ascii_case(a, b); }

// Whether `s` holds only spaces and tabs; stops at the first other
// character.
bool is_blank(std::string_view s) {
  for (const char c : s) {
    if (!is_space_or_tab(c)) return false;
  }
  return true;
}

// Case-insensitive search of an ASCII needle.
bool icontains(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  const char first = ascii_lower(needle[0]);
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (ascii_lower(hay[i]) == first && iequals(hay.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// An info string with its backslash escapes and character references
// resolved; borrowed when nothing changes.
MdText unescape_info(std::string_view s) {
  if (!needs_unescaping(s)) return MdText::borrowed(s);
  return MdText::owned(unescape_link_text(s));
}

// Events are built in place at the end of the list: an event is large, and
// building one elsewhere and moving it in costs more than scanning a short
// line.
MdEvent& push_event(MdEventList& out, MdEventKind kind) {
  MdEvent& e = out.emplace_back();
  e.kind = kind;
  return e;
}
void push_start(MdEventList& out, MdElementKind kind) {
  push_event(out, MdEventKind::ElementStart).element = kind;
}
void push_start(MdEventList& out, MdElement&& element) {
  push_event(out, MdEventKind::ElementStart).element = std::move(element);
}
void push_end(MdEventList& out, MdElementKind kind) {
  push_event(out, MdEventKind::ElementEnd).end.kind = kind;
}
void push_end(MdEventList& out, const MdElementEnd& end) {
  push_event(out, MdEventKind::ElementEnd).end = end;
}
void push_text(MdEventList& out, MdEventKind kind, MdText text) {
  push_event(out, kind).text = std::move(text);
}

struct SourceLine {
  std::string_view content;
  std::string_view eol;
  std::size_t next;  // offset of the following line
};

// Cuts the note into lines. Line feeds are found with memchr; a carriage
// return (rare) is searched for ahead and the answer kept until the lines
// pass it, so that a note without any is searched for them once, not once
// per line.
class LineReader {
 public:
  explicit LineReader(std::string_view src) : src_(src) {}

  // The line starting at `pos`: its content, its line end ("\n", "\r\n",
  // "\r" or nothing at the end of the text) and where the next starts.
  SourceLine at(std::size_t pos) {
    if (pos < cr_searched_from_ || cr_ < pos) {
      const void* cr = std::memchr(src_.data() + pos, '\r', src_.size() - pos);
      cr_ = cr != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(cr) - src_.data())
                : src_.size();
      cr_searched_from_ = pos;
    }
    const std::size_t e = find_line_feed(pos, std::min(cr_, src_.size()));
    SourceLine l;
    l.content = src_.substr(pos, e - pos);
    std::size_t eol_len = 0;
    if (e < src_.size()) {
      eol_len = (src_[e] == '\r' && e + 1 < src_.size() && src_[e + 1] == '\n') ? 2 : 1;
    }
    l.eol = src_.substr(e, eol_len);
    l.next = e + eol_len;
    return l;
  }

 private:
  // The first line feed in [from, to), or `to`. Lines are short, and a
  // call of memchr per line costs more than looking at eight bytes at a
  // time here: a lane of `w ^ LF` is zero where `w` holds a line feed, and
  // subtracting one from a zero lane sets its high bit (lanes above the
  // first such lane may be set too, never lanes below it).
  std::size_t find_line_feed(std::size_t from, std::size_t to) const {
    const char* data = src_.data();
    std::size_t q = from;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t LANES = 0x0101010101010101ULL;
      constexpr std::uint64_t HIGH = LANES * 0x80;
      for (; q + 8 <= to; q += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, data + q, sizeof w);
        const std::uint64_t x = w ^ (LANES * '\n');
        const std::uint64_t found = (x - LANES) & ~x & HIGH;
        if (found != 0) return q + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      }
    }
    while (q < to && data[q] != '\n') ++q;
    return q;
  }

  std::string_view src_;
  // The first carriage return at or after cr_searched_from_ (the text's
  // size when there is none); npos before the first search.
  std::size_t cr_searched_from_ = std::string_view::npos;
  std::size_t cr_ = 0;
};

class BlockParser {
 public:
  BlockParser(std::string_view text, const ParserOptions& options)
      : src_(text),
        lines_reader_(text),
        options_(options),
        table_cell_budget_(MIN_TABLE_CELL_BUDGET + 2 * text.size()) {
    lines_.reserve(16 + text.size() / 40);
    line_indents_.reserve(16 + text.size() / 40);
    blocks_.emplace_back();  // the document
    tip_ = 0;
  }

  // Parses the whole text and appends its events to `out`. Never fails.
  // With a sink, `out` holds one piece at a time and each piece goes to the
  // sink (see parse_markdown_pieces).
  void parse(MdEventList& out, const MdEventSink* sink = nullptr);

 private:
  // ---- tree helpers ----
  Block& b(std::int32_t i) { return blocks_[static_cast<std::size_t>(i)]; }
  // A block's text, which is a slice of the note.
  std::string_view text_of(const Block& n) const { return src_.substr(n.text_at, n.text_size); }
  void set_text(Block& n, std::string_view text) const {
    n.text_at = static_cast<std::uint32_t>(text.data() - src_.data());
    n.text_size = static_cast<std::uint32_t>(text.size());
  }

  // Appends a new open block of `type` under `parent` (or under the nearest
  // ancestor that can hold it, closing the blocks in between) and makes it
  // the tip. Returns its index.
  std::int32_t add_child(std::int32_t parent, BlockType type) {
    close_unmatched();
    while (!can_contain(b(parent).type, type)) parent = finalize(parent);
    const auto index = static_cast<std::int32_t>(blocks_.size());
    const std::int32_t prev = b(parent).last_child;
    // Built in place: a block is large, and a copy of it per new block
    // costs more than the few fields set here.
    Block& child = blocks_.emplace_back();
    child.type = type;
    child.parent = parent;
    child.start_line = line_number_;
    child.begin = child.end = child.keep_end =
        static_cast<std::uint32_t>(type == BlockType::Code || type == BlockType::Html
                                       ? pieces_.size()
                                       : lines_.size());
    child.prev = prev;
    if (prev >= 0) {
      b(prev).next = index;
    } else {
      b(parent).first_child = index;
    }
    b(parent).last_child = index;
    tip_ = index;
    // The new block is where this line's text now goes; nothing above it is
    // left unmatched.
    last_matched_ = index;
    return index;
  }

  static bool can_contain(BlockType parent, BlockType child) {
    if (parent == BlockType::List) return child == BlockType::Item;
    if (!is_container(parent)) return false;
    return child != BlockType::Item;
  }

  // Takes block `i` out of its parent's children (an emptied paragraph).
  void unlink(std::int32_t i) {
    Block& n = b(i);
    Block& p = b(n.parent);
    if (n.prev >= 0) {
      b(n.prev).next = n.next;
    } else {
      p.first_child = n.next;
    }
    if (n.next >= 0) {
      b(n.next).prev = n.prev;
    } else {
      p.last_child = n.prev;
    }
    n.next = n.prev = -1;
  }

  // Whether the last line that reached block `i` (or a block inside it) was
  // a blank line ending there: it was marked blank at that line and nothing
  // later touched it.
  bool last_line_blank(std::int32_t i) {
    const Block& n = b(i);
    return n.blank_mark >= 0 && n.blank_mark == n.touch;
  }

  // Whether block `i` ends with a blank line, looking into the last child of
  // lists and items (memoised in lc_ends_blank when each block closed).
  bool ends_with_blank_line(std::int32_t i) {
    const Block& n = b(i);
    if (last_line_blank(i)) return true;
    return (n.type == BlockType::List || n.type == BlockType::Item) && n.lc_ends_blank;
  }

  // Closes block `i` and returns its parent. A paragraph gives up its alert
  // tag, task marker and leading reference definitions (and disappears when
  // nothing is left); a list decides whether it is tight.
  std::int32_t finalize(std::int32_t i);
  void finalize_paragraph(std::int32_t i);
  // Whether paragraph `i` is the first line of a list item holding only a
  // task marker so far: it takes no lazy continuation line.
  bool holds_only_task_marker(std::int32_t i);
  void finalize_list(std::int32_t i);

  // Closes the blocks between the tip and the last matched container.
  void close_unmatched() {
    while (tip_ != last_matched_) tip_ = finalize(tip_);
  }

  // ---- line machinery ----
  // The character at `pos` of the current line, or NUL past its end.
  char peek(std::size_t pos) const { return pos < line_.size() ? line_[pos] : '\0'; }
  bool at_line_end(std::size_t pos) const { return pos >= line_.size(); }

  // Finds the first character after the spaces and tabs at the offset and
  // the indentation up to it. The result is kept while the offset stays
  // inside that white space, so a long indentation consumed container by
  // container is scanned once, not once per container.
  void find_first_nonspace() {
    if (first_nonspace_ <= offset_) {
      std::size_t p = offset_;
      int col = column_;
      int chars_to_tab = TAB_STOP - (column_ % TAB_STOP);
      while (p < line_.size()) {
        const char c = line_[p];
        if (c == ' ') {
          ++p;
          ++col;
          if (--chars_to_tab == 0) chars_to_tab = TAB_STOP;
        } else if (c == '\t') {
          ++p;
          col += chars_to_tab;
          chars_to_tab = TAB_STOP;
        } else {
          break;
        }
      }
      first_nonspace_ = p;
      first_nonspace_column_ = col;
    }
    indent_ = first_nonspace_column_ - column_;
    blank_ = first_nonspace_ >= line_.size();
  }

  // Moves the offset over `count` characters, or over `count` columns when
  // `columns` is set; a tab only partly passed sets partially_consumed_tab_
  // (its remaining columns become owned spaces if the line's text is kept).
  void advance_offset(std::size_t count, bool columns) {
    while (count > 0 && offset_ < line_.size()) {
      if (line_[offset_] == '\t') {
        const int chars_to_tab = TAB_STOP - (column_ % TAB_STOP);
        if (columns) {
          partially_consumed_tab_ = static_cast<std::size_t>(chars_to_tab) > count;
          const int advance = std::min(static_cast<int>(count), chars_to_tab);
          column_ += advance;
          offset_ += partially_consumed_tab_ ? 0 : 1;
          count -= static_cast<std::size_t>(advance);
        } else {
          partially_consumed_tab_ = false;
          column_ += chars_to_tab;
          offset_ += 1;
          count -= 1;
        }
      } else {
        partially_consumed_tab_ = false;
        offset_ += 1;
        column_ += 1;
        count -= 1;
      }
    }
  }

  // One line through the three steps: match the open containers, open new
  // blocks, add the rest of the line to the block that takes it.
  void process_line();
  // Consumes the prefixes of the open blocks that continue on this line and
  // returns the deepest of them (`all_matched` when every open block did).
  // A closing code fence ends the line: `done_with_line`, and -1.
  std::int32_t check_open_blocks(bool& all_matched, bool& done_with_line);
  // Opens the blocks that start on this line below `container`, which is
  // updated to the deepest new block.
  void open_new_blocks(std::int32_t& container, bool all_matched);
  // Gives the rest of the line to `container`, or to the open paragraph as a
  // lazy continuation line, or to a new paragraph.
  void add_text(std::int32_t container);
  // Appends the rest of the line and its line end to a code or HTML block.
  void add_piece_line(std::int32_t block);
  // Appends the line from its first non-blank character to a paragraph,
  // remembering the white space before it (after the container markers).
  void add_paragraph_line(std::int32_t block) {
    LineIndent indent;
    std::size_t from = offset_;
    if (partially_consumed_tab_ && from < line_.size() && line_[from] == '\t') {
      indent.tab_spaces = static_cast<std::uint8_t>(TAB_STOP - (column_ % TAB_STOP));
      ++from;
    }
    indent.bytes = static_cast<std::uint32_t>(first_nonspace_ - std::min(from, first_nonspace_));
    lines_.push_back(line_.substr(first_nonspace_));
    line_indents_.push_back(indent);
    b(block).end = static_cast<std::uint32_t>(lines_.size());
  }

  // ---- block starts ----
  // Each scanner looks at the current line from `p`; 0 (or false) when the
  // block does not start there.
  // The number of "#" of an ATX heading start; sets `level`.
  std::size_t scan_atx_start(std::size_t p, int& level) const;
  // The length of an opening code fence's run.
  std::size_t scan_open_fence(std::size_t p) const;
  // The kind (1 to 7) of an HTML block start; kind 7 only if allowed.
  int scan_html_start(std::size_t p, bool can_be_kind7) const;
  // The level (1 for "=", 2 for "-") of a setext underline.
  int scan_setext_line(std::size_t p) const;
  // Whether the rest of the line is a thematic break; remembers where a
  // failed scan stopped so that nested starts on the line do not rescan it.
  bool scan_thematic_break(std::size_t p);
  // The length of a list marker; fills `data`. A marker that would interrupt
  // a paragraph must be "1" for ordered lists and have text after it.
  std::size_t parse_list_marker(std::size_t p, bool interrupts_paragraph, ListMarker& data) const;
  // The length of «[^label]:»; sets `label`.
  std::size_t scan_footnote_start(std::size_t p, std::string_view& label) const;
  // When the line is a delimiter row whose cell count matches the last line
  // of `paragraph`, moves that line into a new table and returns true.
  bool try_table_start(std::int32_t paragraph);
  // Whether line text `s` ends an HTML block of `kind` (1 to 5).
  bool html_block_ends(int kind, std::string_view s) const;
  // Appends one body row, padded or cut to the table's columns.
  void add_table_row(std::int32_t table, std::string_view row);

  // ---- emission ----
  // Appends the events of the whole tree, walking it without recursion.
  void emit(MdEventList& out);
  // Between two blocks: hands a piece that is large enough to the sink.
  // False once the sink has asked to stop.
  bool piece_boundary(MdEventList& out) {
    if (sink_ == nullptr || out.size() < PIECE_EVENTS) return !stopped_;
    return deliver(out);
  }
  bool deliver(MdEventList& out) {
    if (!stopped_ && !out.empty()) stopped_ = !(*sink_)(out);
    out.clear();
    return !stopped_;
  }
  // The events of one leaf block (inline content through the inline phase).
  void emit_leaf(std::int32_t i, MdEventList& out, const InlineEnv& env);
  // The texts of a code or HTML block: contiguous pieces joined, owned ones
  // apart; with `per_line`, never across a line end.
  void emit_pieces(const Block& n, bool per_line, MdEventKind kind, MdEventList& out);
  // Whether paragraph `n` sits directly in an item of a tight list (and so
  // has no Paragraph element).
  bool in_tight_list(const Block& n) {
    if (n.parent < 0) return false;
    const Block& p = b(n.parent);
    return p.type == BlockType::Item && p.parent >= 0 && b(p.parent).tight;
  }

  // A frontmatter block on the note's first line: appends its events, moves
  // `body_start` after its closing line and returns true; otherwise false
  // and nothing changes.
  bool parse_frontmatter(std::size_t& body_start, MdEventList& out);

  std::string_view src_;
  const MdEventSink* sink_ = nullptr;  // null: one list for the whole note
  bool stopped_ = false;               // the sink asked for no more
  LineReader lines_reader_;
  const ParserOptions& options_;
  BlockStore blocks_;
  std::vector<std::string_view> lines_;
  std::vector<LineIndent> line_indents_;  // one per element of lines_
  std::vector<Piece> pieces_;
  std::vector<TableData> tables_;
  ReferenceMap references_;
  std::unordered_set<std::string> footnote_labels_;

  std::int32_t tip_ = 0;
  std::int32_t last_matched_ = 0;
  std::string_view line_;
  std::string_view eol_;
  std::int64_t line_number_ = 0;
  std::size_t offset_ = 0;
  int column_ = 0;
  std::size_t first_nonspace_ = 0;
  int first_nonspace_column_ = 0;
  int indent_ = 0;
  bool blank_ = false;
  bool partially_consumed_tab_ = false;
  std::size_t thematic_break_kill_pos_ = 0;
  // The last blank line that ended with `blank_run_container_` as the tip.
  std::int64_t blank_run_line_ = -2;
  std::int32_t blank_run_container_ = -1;
  // Table cells emitted so far, padding included. A table with many columns
  // and many one-cell rows would otherwise emit rows times columns events
  // from an input of rows plus columns bytes.
  std::size_t table_cells_ = 0;
  std::vector<std::string_view> row_cells_;  // scratch for splitting rows
  std::vector<ColumnAlignment> alignments_scratch_;
  std::size_t table_cell_budget_ = 0;
};

// ---------------------------------------------------------------------------
// Finalisation

std::int32_t BlockParser::finalize(std::int32_t i) {
  Block& n = b(i);
  n.open = false;
  const std::int32_t parent = n.parent;
  switch (n.type) {
    case BlockType::Paragraph:
      finalize_paragraph(i);
      break;
    case BlockType::Code:
      if (!b(i).fenced) b(i).end = b(i).keep_end;
      break;
    case BlockType::List:
      finalize_list(i);
      break;
    default:
      break;
  }
  Block& m = b(i);
  if (m.last_child >= 0) m.lc_ends_blank = ends_with_blank_line(m.last_child);
  if (parent >= 0) {
    Block& p = b(parent);
    p.touch = std::max(p.touch, m.touch);
  }
  if (tip_ == i) tip_ = parent;
  return parent;
}

// The callout of an alert tag line «[!NOTE]» (any case, blanks around it),
// or nullopt.
std::optional<CalloutKind> alert_tag(std::string_view line) {
  line = trim_spaces_tabs(line);
  if (line.size() < 4 || line[0] != '[' || line[1] != '!' || line.back() != ']') return std::nullopt;
  const std::string_view name = line.substr(2, line.size() - 3);
  if (iequals(name, "note")) return CalloutKind::Note;
  if (iequals(name, "tip")) return CalloutKind::Tip;
  if (iequals(name, "important")) return CalloutKind::Important;
  if (iequals(name, "warning")) return CalloutKind::Warning;
  if (iequals(name, "caution")) return CalloutKind::Caution;
  return std::nullopt;
}

// The blanks a task marker allows between its brackets and after them.
bool is_task_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The length of a task marker «[ ]», «[x]» at the start of `line`, with
// the blanks after it; 0 when there is none.
std::size_t task_marker_length(std::string_view l) {
  if (l.size() < 3 || l[0] != '[' || l[2] != ']' ||
      !(is_task_blank(l[1]) || l[1] == 'x' || l[1] == 'X') ||
      !(l.size() == 3 || is_task_blank(l[3]))) {
    return 0;
  }
  std::size_t k = 3;
  while (k < l.size() && is_task_blank(l[k])) ++k;
  return k;
}

bool BlockParser::holds_only_task_marker(std::int32_t i) {
  const Block& n = b(i);
  if (!options_.task_lists || n.parent < 0 || n.end != n.begin + 1) return false;
  const Block& p = b(n.parent);
  if (p.type != BlockType::Item || p.first_child != i || p.start_line != n.start_line) return false;
  const std::string_view l = lines_[n.begin];
  return task_marker_length(l) == l.size();
}

void BlockParser::finalize_paragraph(std::int32_t i) {
  Block& n = b(i);
  if (n.parent >= 0 && n.begin < n.end) {
    Block& p = b(n.parent);
    const bool first = p.first_child == i && p.start_line == n.start_line;
    if (first && options_.alerts && p.type == BlockType::BlockQuote && !p.callout) {
      if (const auto kind = alert_tag(lines_[n.begin])) {
        p.callout = kind;
        ++n.begin;
      }
    } else if (first && options_.task_lists && p.type == BlockType::Item) {
      const std::string_view l = lines_[n.begin];
      if (const std::size_t k = task_marker_length(l); k > 0) {
        n.task = (l[1] == 'x' || l[1] == 'X') ? 1 : 0;
        if (k == l.size()) {
          ++n.begin;
        } else {
          lines_[n.begin] = l.substr(k);
        }
      }
    }
  }
  if (n.begin < n.end) {
    const std::span<const std::string_view> lines(lines_.data() + n.begin, n.end - n.begin);
    n.begin += static_cast<std::uint32_t>(parse_reference_definitions(lines, references_));
  }
  if (n.begin >= n.end && n.task < 0) unlink(i);
}

void BlockParser::finalize_list(std::int32_t i) {
  bool tight = true;
  for (std::int32_t item = b(i).first_child; item >= 0 && tight; item = b(item).next) {
    if (last_line_blank(item) && b(item).next >= 0) {
      tight = false;
      break;
    }
    for (std::int32_t sub = b(item).first_child; sub >= 0; sub = b(sub).next) {
      if ((b(item).next >= 0 || b(sub).next >= 0) && ends_with_blank_line(sub)) {
        tight = false;
        break;
      }
    }
  }
  b(i).tight = tight;
}

// ---------------------------------------------------------------------------
// Block starts

std::size_t BlockParser::scan_atx_start(std::size_t p, int& level) const {
  std::size_t q = p;
  while (q < line_.size() && line_[q] == '#' && q - p < 7) ++q;
  const std::size_t n = q - p;
  if (n < 1 || n > 6) return 0;
  if (q < line_.size() && !is_space_or_tab(line_[q])) return 0;
  level = static_cast<int>(n);
  return n;
}

std::size_t BlockParser::scan_open_fence(std::size_t p) const {
  const char c = peek(p);
  if (c != '`' && c != '~') return 0;
  std::size_t q = p;
  while (q < line_.size() && line_[q] == c) ++q;
  if (q - p < 3) return 0;
  if (c == '`' && line_.find('`', q) != std::string_view::npos) return 0;
  return q - p;
}

bool BlockParser::html_block_ends(int kind, std::string_view s) const {
  switch (kind) {
    case 1:
      return icontains(s, "</script>") || icontains(s, "</pre>") || icontains(s, "</style>") ||
             icontains(s, "</textarea>");
    case 2: return s.find("-->") != std::string_view::npos;
    case 3: return s.find("?>") != std::string_view::npos;
    case 4: return s.find('>') != std::string_view::npos;
    case 5: return s.find("]]>") != std::string_view::npos;
    default: return false;
  }
}

int BlockParser::scan_html_start(std::size_t p, bool can_be_kind7) const {
  if (peek(p) != '<') return 0;
  const std::string_view s = line_.substr(p);
  auto name_then_end = [&](std::size_t from, std::size_t& name_end) {
    std::size_t q = from;
    while (q < s.size() && is_ascii_alnum(s[q])) ++q;
    name_end = q;
    return s.substr(from, q - from);
  };
  if (const int kind = html_block_start_kind(s); kind != 0) return kind;
  if (can_be_kind7) {
    // A whole open tag (not of a raw text element) or closing tag, with
    // nothing but blanks after it on the line; the same tag grammar as
    // inline raw HTML.
    std::size_t end = scan_open_tag(s, 0);
    if (end != 0) {
      std::size_t e = 0;
      const std::string_view name = name_then_end(1, e);
      if (iequals(name, "script") || iequals(name, "pre") || iequals(name, "style") ||
          iequals(name, "textarea")) {
        end = 0;
      }
    } else {
      end = scan_closing_tag(s, 0);
    }
    if (end != 0 && trim_spaces_tabs(s.substr(end)).empty()) return 7;
  }
  return 0;
}

int BlockParser::scan_setext_line(std::size_t p) const {
  const char c = peek(p);
  if (c != '=' && c != '-') return 0;
  std::size_t q = p;
  while (q < line_.size() && line_[q] == c) ++q;
  while (q < line_.size() && is_space_or_tab(line_[q])) ++q;
  if (q < line_.size()) return 0;
  return c == '=' ? 1 : 2;
}

bool BlockParser::scan_thematic_break(std::size_t p) {
  const char c = peek(p);
  if (c != '*' && c != '-' && c != '_') return false;
  int count = 0;
  std::size_t q = p;
  while (q < line_.size()) {
    const char d = line_[q];
    if (d == c) {
      ++count;
    } else if (!is_space_or_tab(d)) {
      thematic_break_kill_pos_ = q;
      return false;
    }
    ++q;
  }
  if (count < 3) {
    thematic_break_kill_pos_ = q;
    return false;
  }
  return true;
}

std::size_t BlockParser::parse_list_marker(std::size_t p, bool interrupts_paragraph,
                                           ListMarker& data) const {
  const char c = peek(p);
  std::size_t q = p;
  auto rest_blank = [&](std::size_t from) {
    while (from < line_.size() && is_space_or_tab(line_[from])) ++from;
    return from >= line_.size();
  };
  if (c == '*' || c == '-' || c == '+') {
    ++q;
    if (!at_line_end(q) && !is_space_or_tab(line_[q])) return 0;
    if (interrupts_paragraph && rest_blank(q)) return 0;
    data.ordered = false;
    data.bullet_char = c;
    data.start = 0;
    return 1;
  }
  if (is_ascii_digit(c)) {
    std::uint64_t start = 0;
    int digits = 0;
    while (q < line_.size() && is_ascii_digit(line_[q]) && digits < MAX_LIST_DIGITS + 1) {
      start = start * 10 + static_cast<std::uint64_t>(line_[q] - '0');
      ++q;
      ++digits;
    }
    if (digits > MAX_LIST_DIGITS) return 0;
    if (interrupts_paragraph && start != 1) return 0;
    const char d = peek(q);
    if (d != '.' && d != ')') return 0;
    ++q;
    if (!at_line_end(q) && !is_space_or_tab(line_[q])) return 0;
    if (interrupts_paragraph && rest_blank(q)) return 0;
    data.ordered = true;
    data.bullet_char = d;
    data.start = start;
    return q - p;
  }
  return 0;
}

std::size_t BlockParser::scan_footnote_start(std::size_t p, std::string_view& label) const {
  if (peek(p) != '[' || peek(p + 1) != '^') return 0;
  std::size_t q = p + 2;
  // A label is at most MAX_LINK_LABEL_LENGTH long, which also caps the scan
  // so that a long line of "[^" text is not rescanned at every nesting level.
  const std::size_t limit = std::min(line_.size(), q + MAX_LINK_LABEL_LENGTH);
  while (q < limit && line_[q] != ']' && line_[q] != '[') {
    if (line_[q] == '\\' && q + 1 < limit) ++q;
    ++q;
  }
  if (q >= limit || line_[q] != ']' || q == p + 2) return 0;
  if (peek(q + 1) != ':') return 0;
  label = line_.substr(p + 2, q - p - 2);
  if (trim_spaces_tabs(label).empty()) return 0;
  return q + 2 - p;
}

bool BlockParser::try_table_start(std::int32_t paragraph) {
  Block& para = b(paragraph);
  if (para.begin >= para.end) return false;
  std::vector<ColumnAlignment>& alignments = alignments_scratch_;
  std::vector<std::string_view>& header = row_cells_;
  if (!parse_delimiter_row(line_.substr(first_nonspace_), alignments, header)) return false;
  split_row(lines_[para.end - 1], header);
  if (header.size() != alignments.size()) return false;
  if (table_cells_ + header.size() > table_cell_budget_) return false;
  table_cells_ += header.size();
  // The header row leaves the paragraph; what stays of it closes first.
  lines_.pop_back();
  line_indents_.pop_back();
  --para.end;
  TableData data;
  data.alignments = alignments;
  data.cells = header;
  const auto table_index = static_cast<std::uint32_t>(tables_.size());
  tables_.push_back(std::move(data));
  const std::int32_t parent = para.parent;
  last_matched_ = parent;
  const std::int32_t table = add_child(parent, BlockType::Table);
  b(table).table = table_index;
  advance_offset(line_.size() - offset_, false);
  return true;
}

void BlockParser::add_table_row(std::int32_t table, std::string_view row) {
  TableData& data = tables_[b(table).table];
  std::vector<std::string_view>& cells = row_cells_;
  split_row(row, cells);
  const std::size_t columns = data.alignments.size();
  for (std::size_t c = 0; c < columns; ++c) {
    data.cells.push_back(c < cells.size() ? cells[c] : std::string_view());
  }
  table_cells_ += columns;
}

// ---------------------------------------------------------------------------
// Line processing

std::int32_t BlockParser::check_open_blocks(bool& all_matched, bool& done_with_line) {
  all_matched = false;
  std::int32_t container = 0;
  for (;;) {
    const std::int32_t child = b(container).last_child;
    if (child < 0 || !b(child).open) break;
    container = child;
    Block& c = b(container);
    find_first_nonspace();
    bool matched = true;
    switch (c.type) {
      case BlockType::BlockQuote:
        matched = indent_ <= 3 && peek(first_nonspace_) == '>';
        if (matched) {
          advance_offset(static_cast<std::size_t>(indent_) + 1, true);
          if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
        }
        break;
      case BlockType::Item:
        if (indent_ >= c.marker_offset + c.padding) {
          advance_offset(static_cast<std::size_t>(c.marker_offset + c.padding), true);
        } else if (blank_ && c.first_child >= 0) {
          advance_offset(first_nonspace_ - offset_, false);
        } else {
          matched = false;
        }
        break;
      case BlockType::Footnote:
        if (indent_ >= FOOTNOTE_INDENT) {
          advance_offset(FOOTNOTE_INDENT, true);
        } else if (blank_) {
          advance_offset(first_nonspace_ - offset_, false);
        } else {
          matched = false;
        }
        break;
      case BlockType::Code:
        if (!c.fenced) {
          if (indent_ >= CODE_INDENT) {
            advance_offset(CODE_INDENT, true);
          } else if (blank_) {
            advance_offset(first_nonspace_ - offset_, false);
          } else {
            matched = false;
          }
        } else {
          std::size_t run = 0;
          if (indent_ <= 3 && peek(first_nonspace_) == c.fence_char) {
            std::size_t q = first_nonspace_;
            while (q < line_.size() && line_[q] == c.fence_char) ++q;
            run = q - first_nonspace_;
            while (q < line_.size() && is_space_or_tab(line_[q])) ++q;
            if (q < line_.size()) run = 0;
          }
          if (run >= c.fence_length) {
            // The closing fence ends the block and the line.
            done_with_line = true;
            last_matched_ = container;
            tip_ = finalize(container);
            return -1;
          }
          for (int k = c.fence_offset; k > 0 && is_space_or_tab(peek(offset_)); --k) {
            advance_offset(1, true);
          }
        }
        break;
      case BlockType::Html:
        matched = !(blank_ && (c.html_kind == 6 || c.html_kind == 7));
        break;
      case BlockType::Heading:
      case BlockType::ThematicBreak:
        matched = false;
        break;
      case BlockType::Paragraph:
        matched = !blank_;
        break;
      case BlockType::Table:
        // Past the cell budget the table ends and later rows are paragraphs.
        // A line holding only "|" is no row: it ends the table too.
        matched = !blank_ && trim_spaces_tabs(line_.substr(first_nonspace_)) != "|" &&
                  table_cells_ + tables_[c.table].alignments.size() <= table_cell_budget_;
        break;
      default:
        break;
    }
    if (!matched) return b(container).parent;
  }
  all_matched = true;
  return container;
}

void BlockParser::open_new_blocks(std::int32_t& container, bool all_matched) {
  BlockType cont_type = b(container).type;
  bool maybe_lazy = b(tip_).type == BlockType::Paragraph;
  while (cont_type != BlockType::Code && cont_type != BlockType::Html) {
    find_first_nonspace();
    const bool indented = indent_ >= CODE_INDENT;
    const char c = peek(first_nonspace_);
    // No block starts with a letter or a non-ASCII character: most lines of
    // text are answered here, without trying each start in turn.
    if (!indented && (is_ascii_alpha(c) || static_cast<unsigned char>(c) >= 0x80)) break;
    int level = 0;
    std::size_t matched = 0;
    ListMarker data;
    std::string_view label;
    if (!indented && c == '>') {
      advance_offset(first_nonspace_ + 1 - offset_, false);
      if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
      container = add_child(container, BlockType::BlockQuote);
    } else if (!indented && c == '#' && (matched = scan_atx_start(first_nonspace_, level)) > 0) {
      advance_offset(first_nonspace_ + matched - offset_, false);
      container = add_child(container, BlockType::Heading);
      b(container).level = static_cast<std::uint8_t>(level);
    } else if (!indented && (matched = scan_open_fence(first_nonspace_)) > 0) {
      const std::size_t fence_start = first_nonspace_;
      const int fence_offset = static_cast<int>(first_nonspace_column_ - column_);
      container = add_child(container, BlockType::Code);
      Block& code = b(container);
      code.fenced = true;
      code.fence_char = c;
      code.fence_length = matched;
      code.fence_offset = fence_offset;
      set_text(code, trim_spaces_tabs(line_.substr(fence_start + matched)));
      advance_offset(line_.size() - offset_, false);
    } else if (!indented && c == '<' &&
               (level = scan_html_start(first_nonspace_, cont_type != BlockType::Paragraph)) > 0) {
      container = add_child(container, BlockType::Html);
      b(container).html_kind = static_cast<std::uint8_t>(level);
    } else if (!indented && cont_type == BlockType::Paragraph &&
               (level = scan_setext_line(first_nonspace_)) > 0) {
      Block& para = b(container);
      if (para.begin < para.end) {
        const std::span<const std::string_view> lines(lines_.data() + para.begin,
                                                      para.end - para.begin);
        para.begin += static_cast<std::uint32_t>(parse_reference_definitions(lines, references_));
      }
      if (para.begin < para.end) {
        para.type = BlockType::Heading;
        para.level = static_cast<std::uint8_t>(level);
        para.setext = true;
        advance_offset(line_.size() - offset_, false);
      }
    } else if (!indented && options_.tables && cont_type == BlockType::Paragraph &&
               (c == '|' || c == '-' || c == ':') && try_table_start(container)) {
      container = tip_;
    } else if (!indented && !(cont_type == BlockType::Paragraph && !all_matched) &&
               thematic_break_kill_pos_ <= first_nonspace_ && scan_thematic_break(first_nonspace_)) {
      container = add_child(container, BlockType::ThematicBreak);
      advance_offset(line_.size() - offset_, false);
    } else if (!indented && options_.footnotes &&
               (matched = scan_footnote_start(first_nonspace_, label)) > 0) {
      advance_offset(first_nonspace_ + matched - offset_, false);
      find_first_nonspace();
      advance_offset(first_nonspace_ - offset_, false);
      // A definition that starts inside another one ends it, with everything
      // open in it: definitions are siblings, never nested.
      for (std::int32_t a = container; a > 0; a = b(a).parent) {
        if (b(a).type == BlockType::Footnote) {
          container = last_matched_ = b(a).parent;
          break;
        }
      }
      container = add_child(container, BlockType::Footnote);
      set_text(b(container), label);
      footnote_labels_.insert(normalize_label(label));
    } else if ((!indented || cont_type == BlockType::List) && indent_ < CODE_INDENT &&
               (matched = parse_list_marker(first_nonspace_, cont_type == BlockType::Paragraph,
                                            data)) > 0) {
      advance_offset(first_nonspace_ + matched - offset_, false);
      const bool save_partial = partially_consumed_tab_;
      const std::size_t save_offset = offset_;
      const int save_column = column_;
      while (column_ - save_column <= 5 && is_space_or_tab(peek(offset_))) advance_offset(1, true);
      const int spaces = column_ - save_column;
      if (spaces >= 5 || spaces < 1 || at_line_end(offset_)) {
        data.padding = static_cast<int>(matched) + 1;
        offset_ = save_offset;
        column_ = save_column;
        partially_consumed_tab_ = save_partial;
        if (spaces > 0) advance_offset(1, true);
      } else {
        data.padding = static_cast<int>(matched) + spaces;
      }
      data.marker_offset = indent_;
      const Block& cont = b(container);
      if (cont_type != BlockType::List || cont.ordered != data.ordered ||
          cont.bullet_char != data.bullet_char) {
        container = add_child(container, BlockType::List);
        Block& list = b(container);
        list.ordered = data.ordered;
        list.bullet_char = data.bullet_char;
        list.start = data.start;
      }
      container = add_child(container, BlockType::Item);
      Block& item = b(container);
      item.ordered = data.ordered;
      item.bullet_char = data.bullet_char;
      item.start = data.start;
      item.padding = data.padding;
      item.marker_offset = data.marker_offset;
    } else if (indented && !maybe_lazy && !blank_ && cont_type != BlockType::Table) {
      advance_offset(CODE_INDENT, true);
      container = add_child(container, BlockType::Code);
    } else {
      break;
    }
    if (accepts_lines(b(container).type)) break;
    cont_type = b(container).type;
    maybe_lazy = false;
  }
}

void BlockParser::add_piece_line(std::int32_t block) {
  if (partially_consumed_tab_) {
    offset_ += 1;
    const int chars_to_tab = TAB_STOP - (column_ % TAB_STOP);
    Piece sp;
    sp.spaces = static_cast<std::uint8_t>(chars_to_tab);
    pieces_.push_back(sp);
  }
  if (offset_ < line_.size()) {
    Piece p;
    p.data = line_.data() + offset_;
    p.size = static_cast<std::uint32_t>(line_.size() - offset_);
    pieces_.push_back(p);
  }
  Piece e;
  if (eol_.empty()) {
    // The note's last line: nothing to add.
  } else if (eol_ == "\r") {
    e.owned_newline = true;
  } else {
    e.data = eol_.data() + eol_.size() - 1;  // the line feed of "\n" or "\r\n"
    e.size = 1;
  }
  e.line_end = true;
  pieces_.push_back(e);
  Block& n = b(block);
  n.end = static_cast<std::uint32_t>(pieces_.size());
  if (!blank_) n.keep_end = n.end;
}

void BlockParser::add_text(std::int32_t container) {
  find_first_nonspace();
  if (blank_ && b(container).last_child >= 0) {
    Block& lc = b(b(container).last_child);
    lc.blank_mark = lc.touch = line_number_;
  }
  {
    Block& c = b(container);
    const bool exempt =
        c.type == BlockType::BlockQuote || c.type == BlockType::Heading ||
        c.type == BlockType::ThematicBreak || c.type == BlockType::Table ||
        (c.type == BlockType::Code && c.fenced) ||
        (c.type == BlockType::Item && c.first_child < 0 && c.start_line == line_number_);
    c.touch = line_number_;
    if (blank_ && !exempt) c.blank_mark = line_number_;
  }
  if (tip_ != last_matched_ && container == last_matched_ && !blank_ &&
      b(tip_).type == BlockType::Paragraph && !holds_only_task_marker(tip_)) {
    add_paragraph_line(tip_);  // a lazy continuation line
    return;
  }
  close_unmatched();
  Block& c = b(container);
  switch (c.type) {
    case BlockType::Code:
      // A fence's opening line holds only the info string.
      if (!(c.fenced && c.start_line == line_number_)) add_piece_line(container);
      return;
    case BlockType::Html:
      add_piece_line(container);
      if (c.html_kind >= 1 && c.html_kind <= 5 &&
          html_block_ends(c.html_kind, line_.substr(first_nonspace_))) {
        tip_ = finalize(container);
      }
      return;
    default:
      break;
  }
  if (blank_) return;
  switch (c.type) {
    case BlockType::Heading:
      if (!c.setext) {
        // The ATX content: the closing run of "#" and the spaces around it
        // are not part of the heading's text.
        std::string_view content = trim_spaces_tabs(line_.substr(first_nonspace_));
        std::size_t e = content.size();
        while (e > 0 && content[e - 1] == '#') --e;
        if (e == 0 || is_space_or_tab(content[e - 1])) content = content.substr(0, e);
        content = trim_spaces_tabs(content);
        lines_.push_back(content);
        line_indents_.emplace_back();
        c.end = static_cast<std::uint32_t>(lines_.size());
      }
      return;
    case BlockType::Paragraph:
      add_paragraph_line(container);
      return;
    case BlockType::Table:
      add_table_row(container, line_.substr(first_nonspace_));
      return;
    default:
      break;
  }
  const std::int32_t para = add_child(container, BlockType::Paragraph);
  add_paragraph_line(para);
}

void BlockParser::process_line() {
  offset_ = 0;
  column_ = 0;
  blank_ = false;
  partially_consumed_tab_ = false;
  thematic_break_kill_pos_ = 0;
  first_nonspace_ = 0;
  first_nonspace_column_ = 0;
  if (is_blank(line_) && blank_run_line_ + 1 == line_number_ &&
      blank_run_container_ == tip_) {
    // Another blank line after a blank line that left nothing to close:
    // every open container matches it again and the same container takes
    // it, so the walk over the open containers (as deep as the nesting) is
    // skipped. Code and HTML blocks are never cached here: they keep the
    // white space of blank lines.
    last_matched_ = tip_;
    add_text(tip_);
    blank_run_line_ = line_number_;
    return;
  }
  bool all_matched = false;
  bool done_with_line = false;
  const std::int32_t matched = check_open_blocks(all_matched, done_with_line);
  if (done_with_line) return;
  last_matched_ = matched;
  std::int32_t container = matched;
  open_new_blocks(container, all_matched);
  add_text(container);
  const BlockType t = b(container).type;
  if (blank_ && tip_ == container && t != BlockType::Code && t != BlockType::Html &&
      is_blank(line_)) {
    blank_run_line_ = line_number_;
    blank_run_container_ = container;
  }
}

// ---------------------------------------------------------------------------
// Frontmatter

// A line that is exactly `marker` followed only by spaces (and tabs when
// `tabs_allowed`).
bool is_fence_line(std::string_view line, std::string_view marker, bool tabs_allowed) {
  if (line.substr(0, marker.size()) != marker) return false;
  for (std::size_t i = marker.size(); i < line.size(); ++i) {
    if (line[i] != ' ' && !(tabs_allowed && line[i] == '\t')) return false;
  }
  return true;
}

bool BlockParser::parse_frontmatter(std::size_t& body_start, MdEventList& out) {
  if (!options_.frontmatter_dashes) return false;
  const SourceLine opener = lines_reader_.at(body_start);
  if (!is_fence_line(opener.content, "---", true) || opener.eol.empty()) return false;
  // Nothing after the opener means a thematic break; so does a blank line,
  // unless the lines up to the closing one are accepted as frontmatter.
  if (opener.next >= src_.size()) return false;
  const bool after_blank = trim_spaces_tabs(lines_reader_.at(opener.next).content).empty();
  if (after_blank && options_.frontmatter_after_blank == nullptr) return false;
  // Find the closing line.
  std::size_t pos = opener.next;
  std::vector<Piece> body;
  while (pos < src_.size()) {
    const SourceLine l = lines_reader_.at(pos);
    if (is_fence_line(l.content, "---", false) || is_fence_line(l.content, "...", false)) {
      if (after_blank) {
        std::string text;
        for (const Piece& p : body) text.append(p.data, p.size);
        if (!options_.frontmatter_after_blank(text)) return false;
      }
      push_start(out, MdElement::frontmatter(FrontmatterDelimiter::Dashes));
      // Contiguous lines form one text; a dropped carriage return splits it.
      const char* run = nullptr;
      std::size_t run_size = 0;
      for (const Piece& p : body) {
        if (p.size == 0) continue;
        if (run != nullptr && run + run_size == p.data) {
          run_size += p.size;
        } else {
          if (run != nullptr) push_text(out, MdEventKind::Text, MdText::borrowed({run, run_size}));
          run = p.data;
          run_size = p.size;
        }
      }
      if (run != nullptr) push_text(out, MdEventKind::Text, MdText::borrowed({run, run_size}));
      push_end(out, MdElement::frontmatter(FrontmatterDelimiter::Dashes).end());
      body_start = l.next;
      return true;
    }
    Piece c;
    c.data = l.content.data();
    c.size = static_cast<std::uint32_t>(l.content.size());
    body.push_back(c);
    if (!l.eol.empty()) {
      Piece e;
      e.data = l.eol.data() + l.eol.size() - 1;
      e.size = 1;
      body.push_back(e);
    }
    pos = l.next;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Emission

void BlockParser::emit_pieces(const Block& n, bool per_line, MdEventKind kind, MdEventList& out) {
  const char* run = nullptr;
  std::size_t run_size = 0;
  auto flush = [&] {
    if (run != nullptr && run_size > 0) {
      push_text(out, kind, MdText::borrowed({run, run_size}));
    }
    run = nullptr;
    run_size = 0;
  };
  for (std::uint32_t k = n.begin; k < n.end; ++k) {
    const Piece& p = pieces_[k];
    if (p.spaces > 0) {
      flush();
      push_text(out, kind, MdText::owned(std::string(p.spaces, ' ')));
    } else if (p.owned_newline) {
      flush();
      push_text(out, kind, MdText::owned("\n"));
    } else if (p.size > 0) {
      if (run != nullptr && run + run_size == p.data) {
        run_size += p.size;
      } else {
        flush();
        run = p.data;
        run_size = p.size;
      }
    }
    if (per_line && p.line_end) flush();
  }
  flush();
}

// The end event's payload for a container block.
MdElementEnd end_of_block(const Block& n, const std::optional<CalloutKind>& callout) {
  MdElementEnd e;
  switch (n.type) {
    case BlockType::BlockQuote:
      e.kind = MdElementKind::BlockQuote;
      e.callout = callout;
      break;
    case BlockType::List:
      e.kind = MdElementKind::List;
      e.ordered = n.ordered;
      break;
    case BlockType::Item:
      e.kind = MdElementKind::ListItem;
      break;
    case BlockType::Footnote:
      e.kind = MdElementKind::FootnoteDefinition;
      break;
    default:
      break;
  }
  return e;
}

void BlockParser::emit_leaf(std::int32_t i, MdEventList& out, const InlineEnv& env) {
  const Block& n = b(i);
  switch (n.type) {
    case BlockType::Paragraph: {
      const bool wrap = !in_tight_list(n);
      if (wrap) push_start(out, MdElementKind::Paragraph);
      if (n.task >= 0) push_event(out, MdEventKind::TaskMarker).checked = n.task == 1;
      if (n.begin < n.end) {
        parse_inlines(std::span<const std::string_view>(lines_.data() + n.begin, n.end - n.begin),
                      env, out,
                      std::span<const LineIndent>(line_indents_.data() + n.begin, n.end - n.begin));
      }
      if (wrap) push_end(out, MdElementKind::Paragraph);
      break;
    }
    case BlockType::Heading: {
      push_start(out, MdElement::heading(n.level));
      if (n.begin < n.end) {
        parse_inlines(std::span<const std::string_view>(lines_.data() + n.begin, n.end - n.begin),
                      env, out,
                      std::span<const LineIndent>(line_indents_.data() + n.begin, n.end - n.begin));
      }
      push_event(out, MdEventKind::ElementEnd).end = MdElement::heading(n.level).end();
      break;
    }
    case BlockType::ThematicBreak:
      push_event(out, MdEventKind::ThematicBreak);
      break;
    case BlockType::Code: {
      push_start(out, n.fenced ? MdElement::fenced_code(unescape_info(text_of(n)))
                               : MdElement::indented_code());
      emit_pieces(n, false, MdEventKind::Text, out);
      push_end(out, MdElementKind::CodeBlock);
      break;
    }
    case BlockType::Html: {
      push_start(out, MdElementKind::HtmlBlock);
      emit_pieces(n, true, MdEventKind::HtmlBlockText, out);
      push_end(out, MdElementKind::HtmlBlock);
      break;
    }
    case BlockType::Table: {
      const TableData& data = tables_[n.table];
      push_start(out, MdElement::table(data.alignments));
      const InlineEnv cell_env{env.options, env.references, env.footnote_labels, true,
                               env.scratch};
      const std::size_t columns = data.alignments.size();
      for (std::size_t row = 0; row * columns < data.cells.size(); ++row) {
        const MdElementKind r = row == 0 ? MdElementKind::TableHeader : MdElementKind::TableRow;
        push_start(out, r);
        for (std::size_t c = 0; c < columns; ++c) {
          push_start(out, MdElementKind::TableCell);
          const std::string_view content = data.cells[row * columns + c];
          if (!content.empty()) {
            parse_inlines(std::span<const std::string_view>(&content, 1), cell_env, out);
          }
          push_end(out, MdElementKind::TableCell);
        }
        push_end(out, r);
        if (!piece_boundary(out)) return;
      }
      push_end(out, MdElementKind::Table);
      break;
    }
    default:
      break;
  }
}

void BlockParser::emit(MdEventList& out) {
  // One set of inline buffers serves every paragraph of the note.
  InlineScratch scratch;
  const InlineEnv env{options_, references_, footnote_labels_, false, &scratch};
  std::int32_t i = b(0).first_child;
  while (i >= 0) {
    if (!piece_boundary(out)) return;
    const Block& n = b(i);
    if (is_container(n.type)) {
      switch (n.type) {
        case BlockType::BlockQuote:
          push_start(out, MdElement::block_quote(n.callout));
          break;
        case BlockType::List:
          push_start(out, MdElement::list(n.ordered ? std::optional<std::uint64_t>(n.start)
                                                    : std::nullopt));
          break;
        case BlockType::Item:
          push_start(out, MdElementKind::ListItem);
          break;
        case BlockType::Footnote:
          push_start(out, MdElement::footnote_definition(MdText::borrowed(text_of(n))));
          break;
        default:
          break;
      }
      if (n.first_child >= 0) {
        i = n.first_child;
        continue;
      }
      push_end(out, end_of_block(n, n.callout));
    } else {
      emit_leaf(i, out, env);
      if (stopped_) return;
    }
    // Climb until a node with a next sibling, closing containers on the way.
    while (i > 0 && b(i).next < 0) {
      i = b(i).parent;
      if (i <= 0) break;
      push_end(out, end_of_block(b(i), b(i).callout));
    }
    if (i <= 0) break;
    i = b(i).next;
  }
}

void BlockParser::parse(MdEventList& out, const MdEventSink* sink) {
  sink_ = sink;
  std::size_t pos = 0;
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  parse_frontmatter(pos, out);
  while (pos < src_.size()) {
    const SourceLine l = lines_reader_.at(pos);
    line_ = l.content;
    eol_ = l.eol;
    process_line();
    ++line_number_;
    pos = l.next;
  }
  last_matched_ = 0;
  while (tip_ > 0) tip_ = finalize(tip_);
  // Every block gives at least a start and an end, every line a text or a
  // break, every table cell a start, a text and an end, every table row a
  // start and an end: reserving that much up front saves most of the list's
  // regrowth (each regrowth briefly holds the old and the new list).
  std::size_t expected = 2 * blocks_.size() + 2 * lines_.size() + pieces_.size();
  for (const TableData& table : tables_) {
    const std::size_t columns = std::max<std::size_t>(table.alignments.size(), 1);
    expected += 3 * table.cells.size() + 2 * (table.cells.size() / columns);
  }
  out.reserve(out.size() + (sink_ == nullptr ? expected : std::min(expected, 2 * PIECE_EVENTS)));
  emit(out);
  if (sink_ != nullptr) deliver(out);
}

}  // namespace
}  // namespace md

void parse_markdown(std::string_view text, const ParserOptions& options, MdEventList& out) {
  md::BlockParser parser(text, options);
  parser.parse(out);
}

MdEventList parse_markdown(std::string_view text, const ParserOptions& options) {
  MdEventList out;
  parse_markdown(text, options, out);
  return out;
}

void parse_markdown_pieces(std::string_view text, const ParserOptions& options,
                           const MdEventSink& sink) {
  md::BlockParser parser(text, options);
  MdEventList piece;
  parser.parse(piece, &sink);
}

}  // namespace tarnwick
