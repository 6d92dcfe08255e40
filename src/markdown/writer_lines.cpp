/*
 * Grows the output at its end in one string, while two offsets follow the current line: where it
 * begins and where its content starts after the prefixes. Pushing or popping a prefix affects only
 * prefixes written later; restart_line brings a still bare line up to date.
 */
#include "markdown/writer_lines.hpp"

#include <cstring>

namespace tarnwick::md {

LineWriter::LineWriter(std::size_t expected_size) { out_.reserve(expected_size); }

void LineWriter::push_prefix(std::string_view prefix) {
  prefix_text_.append(prefix);
  prefix_ends_.push_back(prefix_text_.size());
}

void LineWriter::pop_prefix() {
  if (prefix_ends_.empty()) return;
  prefix_ends_.pop_back();
  // With prefixes "> " and "  " the ends are 2 and 4; a pop leaves 2, which cuts the text back to
  // "> ".
  prefix_text_.resize(prefix_ends_.empty() ? 0 : prefix_ends_.back());
}

void LineWriter::new_line() {
  out_.push_back('\n');
  line_begin_ = out_.size();
  out_.append(prefix_text_);
  line_start_ = out_.size();
}

void LineWriter::new_lazy_line() {
  out_.push_back('\n');
  line_begin_ = out_.size();
  line_start_ = out_.size();
}

bool LineWriter::toggle_text_bar() {
  // Every new line has a different content start, so a bar noted on an earlier line fails the
  // first test.
  if (bar_line_ != line_start_ || bar_at_ >= out_.size() || out_[bar_at_] != '|') return false;
  if (bar_escaped_) {
    out_.erase(bar_at_ - 1, 1);
    --bar_at_;
  } else {
    out_.insert(bar_at_, 1, '\\');
    ++bar_at_;
  }
  bar_escaped_ = !bar_escaped_;
  return true;
}

bool LineWriter::restart_line() {
  if (!at_line_start() || line_begin_ == 0) return false;
  out_.resize(line_begin_);
  bar_line_ = NONE;
  out_.append(prefix_text_);
  line_start_ = out_.size();
  return true;
}

void LineWriter::flush_breaks() {
  while (pending_breaks_ > 0) {
    --pending_breaks_;
    new_line();
  }
}

void LineWriter::owe(int count) {
  // The larger debt wins and debts do not add up: owing 2 and then 1 leaves 2.
  if (count > pending_breaks_) pending_breaks_ = count;
}

void LineWriter::write_lines(std::string_view text) {
  // An empty view may hold a null pointer, which memchr must not be given.
  if (text.empty()) return;
  const char* p = text.data();
  const char* end = p + text.size();
  while (true) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) {
      out_.append(p, static_cast<std::size_t>(end - p));
      return;
    }
    const char* lf = static_cast<const char*>(hit);
    out_.append(p, static_cast<std::size_t>(lf - p));
    new_line();
    p = lf + 1;
  }
}

}  // namespace tarnwick::md
