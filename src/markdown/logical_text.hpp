// The lines of one paragraph, heading or table cell as the inline phase and
// the link reference definitions read them: one logical text, the lines
// joined with "\n". Positions in it map back to the note, so that texts cut
// from it are borrowed from the note wherever they are one slice of it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick::md {

class LogicalText {
 public:
  // Joins `lines` (views into the note, line ends excluded). The text is a
  // view of the note itself when the lines are contiguous in it, otherwise
  // a copy in `buffer`; `line_starts` receives each line's logical start.
  // Both are the caller's storage for reuse, overwritten here. Trailing
  // spaces and tabs of the last line are not part of the text.
  LogicalText(std::span<const std::string_view> lines, std::string& buffer,
              std::vector<std::size_t>& line_starts);

  std::string_view text() const { return t_; }
  std::span<const std::string_view> lines() const { return lines_; }
  // Whether the text is a view of the note.
  bool contiguous() const { return contiguous_; }
  // The logical position where line `line` starts.
  std::size_t line_start(std::size_t line) const { return line_starts_[line]; }
  // The line holding logical position `pos`.
  std::size_t line_of(std::size_t pos) const;

  // The logical range [a, b) as a text: borrowed when it lies in one line
  // (or the lines are contiguous in the note), owned otherwise.
  MdText slice(std::size_t a, std::size_t b) const;
  // A destination, title or label: borrowed when its value equals its
  // characters and they are one slice of the note.
  MdText link_text(std::size_t a, std::size_t b) const;

 private:
  std::span<const std::string_view> lines_;
  const std::vector<std::size_t>& line_starts_;
  std::string_view t_;
  bool contiguous_ = false;
};

}  // namespace tarnwick::md
