// The joined lines of one paragraph. Most paragraphs are contiguous in the
// note (their lines follow each other with a bare "\n" between them), and
// then nothing is copied.
#include "markdown/logical_text.hpp"

#include <algorithm>

#include "markdown/inline_scanners.hpp"

namespace tarnwick::md {

LogicalText::LogicalText(std::span<const std::string_view> lines, std::string& buffer,
                         std::vector<std::size_t>& line_starts)
    : lines_(lines), line_starts_(line_starts) {
  buffer.clear();
  line_starts.clear();
  line_starts.reserve(lines_.size());
  if (lines_.empty()) return;
  contiguous_ = true;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    line_starts.push_back(total);
    total += lines_[i].size() + (i + 1 < lines_.size() ? 1 : 0);
    if (i + 1 < lines_.size()) {
      const char* after = lines_[i].data() + lines_[i].size();
      if (after != lines_[i + 1].data() - 1 || *after != '\n') contiguous_ = false;
    }
  }
  if (contiguous_) {
    t_ = std::string_view(lines_[0].data(), total);
  } else {
    buffer.reserve(total);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) buffer.push_back('\n');
      buffer.append(lines_[i]);
    }
    t_ = buffer;
  }
  // Trailing spaces and tabs of the last line belong to no event.
  std::size_t n = t_.size();
  while (n > line_starts.back() && is_space_or_tab(t_[n - 1])) --n;
  t_ = t_.substr(0, n);
}

std::size_t LogicalText::line_of(std::size_t pos) const {
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), pos);
  return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
}

MdText LogicalText::slice(std::size_t a, std::size_t b) const {
  if (b <= a) return MdText::borrowed(std::string_view());
  if (contiguous_) return MdText::borrowed(std::string_view(lines_[0].data() + a, b - a));
  const std::size_t line = line_of(a);
  const std::size_t line_end = line_starts_[line] + lines_[line].size();
  if (b <= line_end) {
    return MdText::borrowed(std::string_view(lines_[line].data() + (a - line_starts_[line]), b - a));
  }
  return MdText::owned(t_.substr(a, b - a));
}

MdText LogicalText::link_text(std::size_t a, std::size_t b) const {
  const std::string_view raw = t_.substr(a, b - a);
  if (!needs_unescaping(raw)) return slice(a, b);
  return MdText::owned(unescape_link_text(raw));
}

}  // namespace tarnwick::md
