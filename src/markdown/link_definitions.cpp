// Link reference definitions. A paragraph's leading definitions are read
// with the inline scanners over the paragraph's logical text, so that a
// definition and an inline link share one reading of labels, destinations
// and titles.
#include "markdown/link_definitions.hpp"

#include <algorithm>
#include <functional>

#include "markdown/inline_scanners.hpp"
#include "markdown/logical_text.hpp"
#include "util/unicode.hpp"

namespace tarnwick::md {

std::size_t ReferenceMap::probe(std::string_view label, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t short_hash = static_cast<std::uint32_t>(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& s = slots_[slot];
    if (s.index == 0) return slot;
    if (s.hash == short_hash && entries_[s.index - 1].label == label) return slot;
  }
}

void ReferenceMap::grow() {
  // The index stays at most half full, so probes stay short.
  std::vector<Slot> slots(std::max<std::size_t>(16, slots_.size() * 2), Slot{0, 0});
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (slots[slot].index != 0) slot = (slot + 1) & mask;
    slots[slot] =
        Slot{static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(entries_[i].hash)};
  }
  slots_ = std::move(slots);
}

void ReferenceMap::add(std::string normalized_label, LinkReference reference) {
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  const std::size_t hash = std::hash<std::string_view>()(normalized_label);
  const std::size_t slot = probe(normalized_label, hash);
  if (slots_[slot].index != 0) return;
  entries_.push_back(Entry{std::move(normalized_label), hash, std::move(reference)});
  slots_[slot] =
      Slot{static_cast<std::uint32_t>(entries_.size()), static_cast<std::uint32_t>(hash)};
}

const LinkReference* ReferenceMap::find(std::string_view normalized_label) const {
  if (entries_.empty()) return nullptr;
  const std::size_t hash = std::hash<std::string_view>()(normalized_label);
  const std::uint32_t index = slots_[probe(normalized_label, hash)].index;
  return index == 0 ? nullptr : &entries_[index - 1].reference;
}

std::string normalize_label(std::string_view label) {
  // Inner runs of white space become one space; leading and trailing white
  // space go; then the whole label is case folded.
  std::string collapsed;
  collapsed.reserve(label.size());
  bool ascii = true;
  bool pending_space = false;
  for (const char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) {
      collapsed.push_back(' ');
      pending_space = false;
    }
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    collapsed.push_back(c);
  }
  if (!ascii) return unicode::case_fold(collapsed);
  for (char& c : collapsed) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return collapsed;
}

std::size_t parse_reference_definitions(std::span<const std::string_view> lines,
                                        ReferenceMap& references) {
  // A definition starts with "[" (after the spaces the block phase may
  // leave); anything else is answered without setting up a scan.
  if (lines.empty()) return 0;
  std::size_t first = 0;
  while (first < lines[0].size() && is_space_or_tab(lines[0][first])) ++first;
  if (first == lines[0].size() || lines[0][first] != '[') return 0;
  std::string buffer;
  std::vector<std::size_t> line_starts;
  const LogicalText joined(lines, buffer, line_starts);
  const std::string_view t = joined.text();
  const auto skip_spaces = [&](std::size_t q) {
    while (q < t.size() && is_space_or_tab(t[q])) ++q;
    return q;
  };
  // White space with at most one line end.
  const auto skip_one_line_end = [&](std::size_t q) {
    q = skip_spaces(q);
    if (q < t.size() && t[q] == '\n') q = skip_spaces(q + 1);
    return q;
  };
  const auto at_line_end = [&](std::size_t q) { return q >= t.size() || t[q] == '\n'; };

  std::size_t consumed_lines = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const std::size_t start = skip_spaces(pos);
    if (start >= t.size() || t[start] != '[') break;
    const std::size_t label_after = scan_link_label(t, start);
    if (label_after == 0 || label_after >= t.size() || t[label_after] != ':') break;
    std::size_t q = skip_one_line_end(label_after + 1);
    std::size_t dest_begin = 0, dest_end = 0;
    const std::size_t after_dest = scan_link_destination(t, q, dest_begin, dest_end);
    if (after_dest == 0 || after_dest == q) break;
    // With a title, the definition ends at the end of the title's line;
    // without one (or when the title does not end its line), at the end of
    // the destination's line.
    std::size_t end = std::string_view::npos;
    std::size_t title_begin = after_dest, title_end = after_dest;
    const std::size_t title_start = skip_one_line_end(after_dest);
    if (title_start > after_dest && title_start < t.size() &&
        (t[title_start] == '"' || t[title_start] == '\'' || t[title_start] == '(')) {
      std::size_t tb = 0, te = 0;
      const std::size_t after_title = scan_link_title(t, title_start, tb, te);
      if (after_title != 0 && at_line_end(skip_spaces(after_title))) {
        end = skip_spaces(after_title);
        title_begin = tb;
        title_end = te;
      }
    }
    if (end == std::string_view::npos) {
      if (!at_line_end(skip_spaces(after_dest))) break;
      end = skip_spaces(after_dest);
    }
    const std::string_view label = t.substr(start + 1, label_after - 1 - (start + 1));
    references.add(normalize_label(label), LinkReference{joined.link_text(dest_begin, dest_end),
                                                         joined.link_text(title_begin, title_end),
                                                         joined.slice(start + 1, label_after - 1)});
    // Count the lines up to and including the one the definition ends on.
    consumed_lines +=
        static_cast<std::size_t>(std::count(t.begin() + static_cast<std::ptrdiff_t>(pos),
                                            t.begin() + static_cast<std::ptrdiff_t>(end), '\n')) +
        1;
    pos = end < t.size() ? end + 1 : t.size();
  }
  return consumed_lines;
}

}  // namespace tarnwick::md
