// What each event writes. The driver walks the events once, looking ahead by
// one event (is the next thing a link, an image, a footnote?); block
// separation, prefixes and line feeds go through the line machinery in
// writer_lines. The only state kept is what the events themselves cannot tell
// at the moment they are written: the open containers' prefixes and list
// numbers, the open code block, the open table's alignments and the widths of
// its header cells, the open links and images, and the reference definitions
// to write at the end. A fenced block's fence is the one place that looks
// further ahead: it must be longer than any backtick run in the code, so the
// block's texts are scanned once before it opens. Texts are written straight
// from the events; only a text that needs a backslash is copied (into one
// reused buffer), and only the label of a collapsed or shortcut reference is
// collected.
#include "markdown/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#include "markdown/writer_lines.hpp"

namespace tarnwick {
namespace {

using md::LineWriter;

// Enough spaces for the widest list marker ("18446744073709551615. ").
constexpr std::string_view SPACES = "                                ";
constexpr std::string_view QUOTE_PREFIX = " > ";

enum class OpenCode : std::uint8_t { None, Indented, Fenced };

// A link reference definition gathered for the end of the text. The label is
// collected (or copied from the link); destination and title are views into
// the events, which outlive the call.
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

// A destination needs angle brackets when it holds a space or its
// parentheses do not balance. Parentheses nested deeper than three also get
// brackets (the walk stops there): the reader would accept up to
// MAX_DESTINATION_PARENS (32) unbracketed, but brackets read back the same
// at any depth, and the output for such destinations stays as it has been.
bool destination_needs_brackets(std::string_view destination) {
  int depth = 0;
  for (char c : destination) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ' ') {
      return true;
    }
    if (depth > 3) break;
  }
  return depth != 0;
}

bool is_link_like(const MdEvent& event) {
  if (event.kind == MdEventKind::FootnoteRef) return true;
  if (event.kind != MdEventKind::ElementStart) return false;
  MdElementKind k = event.element.kind;
  return k == MdElementKind::Link || k == MdElementKind::Image ||
         k == MdElementKind::FootnoteDefinition;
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

class Writer {
 public:
  Writer(const MdEventList& events, const WriterStyle& style)
      : events_(events),
        style_(style),
        lines_(estimate_size(events)),
        seen_definitions_(16, DefinitionHash{&definitions_}, DefinitionEqual{&definitions_}) {}
  // The definition set points at this object's own definitions.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Result<std::string, WriterError> run() {
    for (index_ = 0; index_ < events_.size(); ++index_) {
      next_is_link_like_ = index_ + 1 < events_.size() && is_link_like(events_[index_ + 1]);
      const bool was_after_open_line = after_open_line_;
      const bool was_at_paragraph_start = at_paragraph_start_;
      after_open_line_ = false;
      at_paragraph_start_ = false;
      if (!handle(events_[index_], was_after_open_line, was_at_paragraph_start)) {
        return unexpected(WriterError{std::move(failure_)});
      }
    }
    write_definitions();
    return lines_.take();
  }

 private:
  bool handle(const MdEvent& event, bool was_after_open_line, bool was_at_paragraph_start) {
    switch (event.kind) {
      case MdEventKind::ElementStart:
        return start(event.element);
      case MdEventKind::ElementEnd:
        return end(event.end, was_after_open_line);
      case MdEventKind::Text:
        text(event.text.view(), was_at_paragraph_start);
        return true;
      case MdEventKind::CodeSpan:
        code_span(event.text.view());
        return true;
      // Math is written as its source: each of its lines after the first
      // gets the container prefixes, and keeps its own indentation after them.
      case MdEventKind::MathInline:
        lines_.write('$');
        lines_.write_lines(cell_safe(event.text.view()));
        lines_.write('$');
        return true;
      case MdEventKind::MathDisplay:
        lines_.write("$$");
        lines_.write_lines(cell_safe(event.text.view()));
        lines_.write("$$");
        return true;
      case MdEventKind::HtmlBlockText:
        // The line's own line feed leaves the next line's prefixes written.
        lines_.write_lines(event.text.view());
        return true;
      case MdEventKind::RawHtml:
        lines_.flush_breaks();
        lines_.write_lines(cell_safe(event.text.view()));
        return true;
      case MdEventKind::FootnoteRef:
        lines_.write("[^");
        lines_.write(event.text.view());
        lines_.write(']');
        return true;
      case MdEventKind::SoftLineBreak:
        lines_.new_line();
        return true;
      case MdEventKind::HardLineBreak:
        lines_.write("  ");
        lines_.new_line();
        return true;
      case MdEventKind::ThematicBreak:
        lines_.flush_breaks();
        lines_.owe(style_.breaks_after_thematic_break);
        lines_.write("---");
        return true;
      case MdEventKind::TaskMarker:
        lines_.write(event.checked ? "[x] " : "[ ] ");
        return true;
    }
    return true;
  }

  bool start(const MdElement& element) {
    if (element.kind == MdElementKind::List) {
      list_numbers_.push_back(element.start);
      if (list_numbers_.size() > 1) lines_.owe(style_.breaks_after_other);
    }
    const bool breaks_were_owed = lines_.pending_breaks() > 0;
    lines_.flush_breaks();
    switch (element.kind) {
      case MdElementKind::Paragraph:
        at_paragraph_start_ = true;
        break;
      case MdElementKind::Heading:
        if (in_heading_) return fail("a heading starts inside another heading");
        in_heading_ = true;
        lines_.write_repeated('#', element.level);
        lines_.write(' ');
        break;
      case MdElementKind::BlockQuote:
        // The quote opens with a marker line of its own; its first block
        // then pays the one break owed here.
        lines_.set_pending_breaks(1);
        if (!breaks_were_owed) lines_.new_line();
        lines_.write(callout_line(element.callout));
        lines_.push_prefix(QUOTE_PREFIX);
        break;
      case MdElementKind::CodeBlock:
        if (element.form == CodeBlockForm::Indented) {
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
          fence_char_ = element.info_string.view().find('`') == std::string_view::npos
                            ? style_.fence_char
                            : '~';
          fence_size_ = fence_size_for_code_at(index_, fence_char_);
          if (!breaks_were_owed) lines_.new_line();
          lines_.write_repeated(fence_char_, fence_size_);
          lines_.write(element.info_string.view());
          lines_.new_line();
        }
        break;
      case MdElementKind::ListItem:
        at_paragraph_start_ = true;
        if (!list_numbers_.empty()) {
          const std::optional<std::uint64_t>& number = list_numbers_.back();
          if (!number) {
            lines_.push_prefix(SPACES.substr(0, 2));
            lines_.write(style_.bullet_char);
            lines_.write(' ');
          } else {
            char digits[24];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *number);
            (void)ec;  // 20 digits always fit
            const std::size_t length = static_cast<std::size_t>(end - digits);
            lines_.push_prefix(SPACES.substr(0, length + 2));
            lines_.write(std::string_view(digits, length));
            lines_.write(style_.ordered_delimiter);
            lines_.write(' ');
          }
        }
        break;
      case MdElementKind::FootnoteDefinition:
        lines_.push_prefix(SPACES.substr(0, 4));
        lines_.write("[^");
        lines_.write(element.label.view());
        lines_.write("]: ");
        break;
      case MdElementKind::Table:
        table_alignments_ = &element.alignments;
        break;
      case MdElementKind::TableCell:
        cell_width_ = 0;
        in_table_cell_ = true;
        lines_.write('|');
        break;
      case MdElementKind::Emphasis:
        lines_.write(style_.emphasis_token);
        break;
      case MdElementKind::StrongEmphasis:
        lines_.write(style_.strong_token);
        break;
      case MdElementKind::Strikethrough:
        lines_.write("~~");
        break;
      case MdElementKind::Link:
        open_links_.push_back(&element);
        if (element.link_kind == LinkKind::UriAutolink ||
            element.link_kind == LinkKind::EmailAutolink) {
          lines_.write('<');
        } else {
          if (element.link_kind == LinkKind::CollapsedReference ||
              element.link_kind == LinkKind::ShortcutReference) {
            label_text_.emplace();
          }
          lines_.write('[');
        }
        break;
      case MdElementKind::Image:
        lines_.write("![");
        open_images_.push_back(&element);
        if (element.link_kind == LinkKind::CollapsedReference ||
            element.link_kind == LinkKind::ShortcutReference) {
          label_text_.emplace();
        }
        break;
      case MdElementKind::HtmlBlock:
      case MdElementKind::List:
      case MdElementKind::TableHeader:
      case MdElementKind::TableRow:
      case MdElementKind::FrontmatterBlock:
        break;
    }
    return true;
  }

  bool end(const MdElementEnd& end, bool was_after_open_line) {
    switch (end.kind) {
      case MdElementKind::Paragraph:
        lines_.owe(style_.breaks_after_paragraph);
        break;
      case MdElementKind::Heading:
        if (!in_heading_) return fail("a heading ends while no heading is open");
        in_heading_ = false;
        lines_.owe(style_.breaks_after_heading);
        break;
      case MdElementKind::BlockQuote:
        lines_.pop_prefix();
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
        code_block_ = OpenCode::None;
        break;
      case MdElementKind::HtmlBlock:
        lines_.owe(style_.breaks_after_html_block);
        break;
      case MdElementKind::List:
        if (!list_numbers_.empty()) list_numbers_.pop_back();
        if (list_numbers_.empty()) lines_.owe(style_.breaks_after_list);
        break;
      case MdElementKind::ListItem:
        lines_.pop_prefix();
        lines_.owe(style_.breaks_after_other);
        break;
      case MdElementKind::FootnoteDefinition:
        lines_.pop_prefix();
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
        lines_.write(style_.emphasis_token);
        break;
      case MdElementKind::StrongEmphasis:
        lines_.write(style_.strong_token);
        break;
      case MdElementKind::Strikethrough:
        lines_.write("~~");
        break;
      case MdElementKind::Link:
        if (open_links_.empty()) return fail("a link ends while no link is open");
        close_link(*open_links_.back(), /*image=*/false);
        open_links_.pop_back();
        break;
      case MdElementKind::Image:
        if (open_images_.empty()) return fail("an image ends while no image is open");
        close_link(*open_images_.back(), /*image=*/true);
        open_images_.pop_back();
        break;
      case MdElementKind::FrontmatterBlock:
        break;
    }
    return true;
  }

  void text(std::string_view t, bool was_at_paragraph_start) {
    if (label_text_) label_text_->append(t);
    if (cell_width_) *cell_width_ += code_points(t);
    lines_.flush_breaks();
    // Leading blanks of a paragraph or item would be dropped by the reader.
    if (was_at_paragraph_start && !t.empty()) {
      if (t.front() == ' ') {
        lines_.write("&#32;");
        t.remove_prefix(1);
      } else if (t.front() == '\t') {
        lines_.write("&#9;");
        t.remove_prefix(1);
      }
    }
    after_open_line_ = t.empty() || t.back() != '\n';
    write_escaped(t);
  }

  // Writes a text with a backslash before its first character when that
  // character could begin syntax, before its last when it is a "!" that the
  // next link would turn into an image or a "#" that would close a heading,
  // and before every bar inside a table. Code block text is written as it is.
  void write_escaped(std::string_view t) {
    if (code_block_ != OpenCode::None || t.empty()) {
      lines_.write_lines(t);
      return;
    }
    const bool first = ESCAPE_AT_START.find(t.front()) != std::string_view::npos;
    const bool last = (next_is_link_like_ && t.back() == '!') || (in_heading_ && t.back() == '#');
    const bool bars = table_alignments_ != nullptr && !table_alignments_->empty() &&
                      t.find('|') != std::string_view::npos;
    if (!first && !last && !bars) {
      lines_.write_lines(t);
      return;
    }
    scratch_.clear();
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char c = t[i];
      if ((i == 0 && first) || (i + 1 == n && last) || (bars && c == '|')) scratch_.push_back('\\');
      scratch_.push_back(c);
    }
    lines_.write_lines(scratch_);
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
    if (label_text_) {
      label_text_->push_back('`');
      label_text_->append(content);
      label_text_->push_back('`');
    }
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

  void close_link(const MdElement& record, bool image) {
    switch (record.link_kind) {
      case LinkKind::UriAutolink:
      case LinkKind::EmailAutolink:
        if (!image) {
          lines_.write('>');
          return;
        }
        break;  // an image cannot be an autolink: written inline
      case LinkKind::FullReference:
        add_definition(std::string(record.ref_label.view()), record);
        lines_.write("][");
        lines_.write(record.ref_label.view());
        lines_.write(']');
        return;
      case LinkKind::CollapsedReference:
      case LinkKind::ShortcutReference:
        if (label_text_) {
          add_definition(std::move(*label_text_), record);
          label_text_.reset();
        }
        lines_.write(record.link_kind == LinkKind::CollapsedReference ? "][]" : "]");
        return;
      case LinkKind::InlineLink:
        break;
    }
    lines_.write("](");
    write_destination(record.destination.view());
    write_title(record.title.view());
    lines_.write(')');
  }

  void add_definition(std::string label, const MdElement& record) {
    definitions_.push_back({std::move(label), record.destination.view(), record.title.view()});
    if (!seen_definitions_.insert(definitions_.size() - 1).second) definitions_.pop_back();
  }

  void write_destination(std::string_view destination) {
    const bool brackets = destination_needs_brackets(destination);
    if (brackets) lines_.write('<');
    lines_.write(cell_safe(destination));
    if (brackets) lines_.write('>');
  }

  void write_title(std::string_view title) {
    if (title.empty()) return;
    lines_.write(" \"");
    std::size_t from = 0;
    while (true) {
      const std::size_t at = title.find_first_of(in_table_cell_ ? "\"\\|" : "\"\\", from);
      if (at == std::string_view::npos) break;
      lines_.write(title.substr(from, at - from));
      lines_.write('\\');
      lines_.write(title[at]);
      from = at + 1;
    }
    lines_.write(title.substr(from));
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
  void write_definitions() {
    if (definitions_.empty()) return;
    lines_.write('\n');
    for (const Definition& d : definitions_) {
      lines_.write("\n[");
      lines_.write(d.label);
      lines_.write("]: ");
      write_destination(d.destination);
      write_title(d.title);
    }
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

  const MdEventList& events_;
  const WriterStyle& style_;
  LineWriter lines_;
  std::size_t index_ = 0;
  std::string failure_;
  std::string scratch_;  // the escaped form of the current text

  // The state the events cannot tell by themselves.
  std::vector<std::optional<std::uint64_t>> list_numbers_;
  OpenCode code_block_ = OpenCode::None;
  std::size_t fence_size_ = 0;
  char fence_char_ = '`';
  const std::vector<ColumnAlignment>* table_alignments_ = nullptr;
  std::vector<std::size_t> cell_widths_;   // code points of each finished cell's text
  std::optional<std::size_t> cell_width_;  // the same for the open cell
  bool in_table_cell_ = false;
  bool in_heading_ = false;
  std::vector<const MdElement*> open_links_;
  std::vector<const MdElement*> open_images_;
  std::optional<std::string> label_text_;
  std::vector<Definition> definitions_;
  std::unordered_set<std::size_t, DefinitionHash, DefinitionEqual> seen_definitions_;
  bool after_open_line_ = false;
  bool at_paragraph_start_ = false;
  bool next_is_link_like_ = false;
};

}  // namespace

Result<std::string, WriterError> render_markdown(const MdEventList& events,
                                                 const WriterStyle& style) {
  Writer writer(events, style);
  return writer.run();
}

}  // namespace tarnwick
