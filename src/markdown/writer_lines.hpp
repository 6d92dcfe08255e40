// The writer's line machinery, kept apart from what each event writes: the
// one growing output text, the prefixes every continuation line repeats (one
// per open block quote, list item, footnote definition and indented code
// block), and the line breaks owed between blocks. Blocks never write their
// own separating blank lines; they owe breaks, and the next block-level output
// pays them, each break followed by the current prefixes. That is how an empty
// line inside a block quote comes out as " > " and one inside a list item as
// the item's spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::md {

class LineWriter {
 public:
  // Starts an empty output with room for about `expected_size` bytes.
  explicit LineWriter(std::size_t expected_size);

  // Appends text as it is (no line handling).
  void write(std::string_view text) { out_.append(text); }
  void write(char c) { out_.push_back(c); }
  // Appends `c` `count` times.
  void write_repeated(char c, std::size_t count) { out_.append(count, c); }

  // Pushes the prefix of the continuation lines of a newly opened container.
  void push_prefix(std::string_view prefix);
  // Pops the innermost prefix; does nothing when there is none.
  void pop_prefix();

  // Writes every prefix, outermost first.
  void write_prefixes() { out_.append(prefix_text_); }
  // Writes a line feed, then the prefixes.
  void new_line();
  // Writes a line feed without the prefixes: the next line is a lazy
  // continuation of the paragraph open inside them.
  void new_lazy_line();
  // Pays the owed breaks: one new_line per break.
  void flush_breaks();
  // Owes at least `count` breaks before the next block-level output.
  void owe(int count);
  int pending_breaks() const { return pending_breaks_; }
  void set_pending_breaks(int count) { pending_breaks_ = count; }

  // Writes `text`, with new_line in place of every line feed (so a final line
  // feed leaves the prefixes of the next line written).
  void write_lines(std::string_view text);

  // The output's size so far, and the text written since `from`.
  std::size_t size() const { return out_.size(); }
  std::string_view written_since(std::size_t from) const {
    return std::string_view(out_).substr(from);
  }
  // The last character written, or a line feed when nothing was.
  char last_char() const { return out_.empty() ? '\n' : out_.back(); }
  // What was written on the current line after its prefixes.
  std::string_view line_so_far() const { return std::string_view(out_).substr(line_start_); }
  // True when nothing was written on the current line after its prefixes.
  bool at_line_start() const { return out_.size() == line_start_; }
  // The prefixes of every continuation line, outermost first.
  std::string_view prefixes() const { return prefix_text_; }
  // At a line that holds only the prefixes written by the last new_line:
  // writes the current prefixes there instead (a container closed since)
  // and returns true; elsewhere does nothing and returns false.
  bool restart_line();

  // Inserts `text` at `at` (a place where no line is open).
  void insert(std::size_t at, std::string_view text) {
    out_.insert(at, text);
    bar_line_ = NONE;
  }
  // Drops what was written from `at` on (a place where no line is open).
  void truncate(std::size_t at) {
    out_.resize(at);
    bar_line_ = NONE;
  }

  // Notes the "|" at `at` on the current line, written for a paragraph's
  // text, `escaped` when a backslash was put before it (either way it
  // reads as "|").
  void note_text_bar(std::size_t at, bool escaped) {
    bar_at_ = at;
    bar_line_ = line_start_;
    bar_escaped_ = escaped;
  }
  // Drops the backslash before the last noted "|", or puts one there,
  // when that "|" is on the current line (which changes the number of
  // cells the line would make as a table row); returns whether it did.
  bool toggle_text_bar();

  // The output so far; the writer is left empty.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  int pending_breaks_ = 0;
  // Where the current line's content begins (after the last new_line's
  // prefixes), and where that line began.
  std::size_t line_start_ = 0;
  std::size_t line_begin_ = 0;
  // All prefixes joined, outermost first, so that a new line costs one append
  // however deep the nesting; `prefix_ends_` holds where each one ends.
  std::string prefix_text_;
  std::vector<std::size_t> prefix_ends_;
  // The last noted "|", valid while `bar_line_` is the current line's start.
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t bar_at_ = 0;
  std::size_t bar_line_ = NONE;
  bool bar_escaped_ = false;
};

}  // namespace tarnwick::md
