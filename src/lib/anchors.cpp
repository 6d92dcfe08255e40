#include "lib/anchors.hpp"

#include <algorithm>
#include <functional>

#include "lib/slug.hpp"
#include "markdown/parser.hpp"
#include "util/files.hpp"
#include "util/invariant.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

std::string github_slug(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t at = 0; at < lower.size();) {
    std::size_t length = 0;
    const char32_t cp = utf8::decode(lower, at, length);
    if (cp == ' ') {
      out.push_back('-');
    } else if (cp == '-' || unicode::is_word_character(cp)) {
      out.append(lower, at, length);
    }
    at += length;
  }
  return out;
}

bool is_python_space(char c) {
  // What str.isspace() accepts below U+0080.
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

bool is_python_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string mkdocs_slug(std::string_view text) {
  // Compatibility decomposition, then only what is ASCII survives: «é»
  // keeps its «e», «ø» (which does not decompose) disappears.
  std::string kept;
  for (const char c : unicode::nfkd(text)) {
    if (static_cast<unsigned char>(c) < 0x80 && (is_python_word(c) || is_python_space(c) || c == '-')) {
      kept.push_back(c);
    }
  }
  std::size_t first = 0;
  std::size_t last = kept.size();
  while (first < last && is_python_space(kept[first])) ++first;
  while (last > first && is_python_space(kept[last - 1])) --last;
  std::string out;
  bool in_run = false;
  for (std::size_t i = first; i < last; ++i) {
    const char c = kept[i];
    if (c == '-' || is_python_space(c)) {
      if (!in_run) out.push_back('-');
      in_run = true;
      continue;
    }
    in_run = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// "<base>_<digits>" splits into its base and number.
bool split_counted(std::string_view id, std::string_view& base, unsigned long& number) {
  const std::size_t underscore = id.rfind('_');
  if (underscore == std::string_view::npos || underscore + 1 == id.size()) return false;
  number = 0;
  for (std::size_t i = underscore + 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    // A number too long to count is a name like any other.
    if (number > 100000000) return false;
    number = number * 10 + static_cast<unsigned long>(id[i] - '0');
  }
  base = id.substr(0, underscore);
  return true;
}

std::vector<std::string_view> path_parts(std::string_view section) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t hash = section.find('#', at);
    parts.push_back(unicode::trim_white_space(section.substr(at, hash - at)));
    if (hash == std::string_view::npos) break;
    at = hash + 1;
  }
  return parts;
}

bool same_text(std::string_view a, std::string_view b) {
  return unicode::to_lower(a) == unicode::to_lower(b);
}

// The headings of `events` without anchors: [start index, end of section)
// and level and plain text.
struct HeadingSpan {
  std::size_t start;
  std::size_t section_end;
  unsigned level;
  std::string text;
};

std::vector<HeadingSpan> heading_spans(const MdEventList& events) {
  std::vector<HeadingSpan> spans;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MdEvent& e = events[i];
    if (e.kind != MdEventKind::ElementStart || e.element->kind != MdElementKind::Heading) continue;
    HeadingSpan span{i, events.size(), e.element->level, {}};
    // The heading's plain text: its texts and code, in order.
    for (++i; i < events.size(); ++i) {
      const MdEvent& inner = events[i];
      if (inner.kind == MdEventKind::ElementEnd && inner.end.kind == MdElementKind::Heading) break;
      if (inner.kind == MdEventKind::Text || inner.kind == MdEventKind::CodeSpan ||
          inner.kind == MdEventKind::MathInline) {
        span.text.append(inner.text.view());
      }
    }
    spans.push_back(std::move(span));
  }
  // A section ends at the next heading of the same or a higher rank.
  for (std::size_t h = 0; h < spans.size(); ++h) {
    for (std::size_t next = h + 1; next < spans.size(); ++next) {
      if (spans[next].level <= spans[h].level) {
        spans[h].section_end = spans[next].start;
        break;
      }
    }
  }
  return spans;
}

// The index among `headings` of the first heading the path names: its text
// is the last part, and the parts before it are, in order, the texts of
// headings that enclose it, each deeper than the one before (another heading
// of the same name may come first and hold no such heading). One pass keeps
// the chain of enclosing headings, and for each of them how many parts the
// chain down to it holds, taking each part at the first heading that can
// have it, which leaves the most parts for the headings below.
template <class Heading>
std::optional<std::size_t> follow_path(const std::vector<Heading>& headings,
                                       const std::vector<std::string_view>& parts) {
  std::vector<std::string> wanted;
  wanted.reserve(parts.size());
  for (const std::string_view part : parts) wanted.push_back(unicode::to_lower(part));
  const std::size_t last = wanted.size() - 1;
  struct Enclosing {
    unsigned level;
    std::size_t matched;  // parts held by the chain down to this heading
  };
  std::vector<Enclosing> chain;
  for (std::size_t h = 0; h < headings.size(); ++h) {
    while (!chain.empty() && chain.back().level >= headings[h].level) chain.pop_back();
    std::size_t matched = chain.empty() ? 0 : chain.back().matched;
    const std::string text = unicode::to_lower(headings[h].text);
    if (matched == last && text == wanted[last]) return h;
    if (matched < last && text == wanted[matched]) ++matched;
    chain.push_back({headings[h].level, matched});
  }
  return std::nullopt;
}

}  // namespace

std::string style_slug(SlugStyle style, std::string_view text) {
  switch (style) {
    case SlugStyle::Github:
      return github_slug(text);
    case SlugStyle::Mkdocs:
      return mkdocs_slug(text);
    case SlugStyle::Export:
      break;
  }
  return section_slug(text);
}

std::string SlugNumbering::next(std::string_view heading_text) {
  std::string id = style_slug(style_, heading_text);
  switch (style_) {
    case SlugStyle::Export:
      return id;
    case SlugStyle::Github: {
      // A taken slug gets the next free "-N" of its base.
      const std::string base = id;
      while (occurrences_.count(id) != 0) {
        const unsigned n = ++occurrences_[base];
        id = base + "-" + std::to_string(n);
      }
      occurrences_[id] = 0;
      return id;
    }
    case SlugStyle::Mkdocs: {
      // A taken or empty id counts up its "_N" ending, or gets "_1".
      while (id.empty() || occurrences_.count(id) != 0) {
        std::string_view base;
        unsigned long number = 0;
        if (split_counted(id, base, number)) {
          id = std::string(base) + "_" + std::to_string(number + 1);
        } else {
          id += "_1";
        }
      }
      occurrences_[id] = 0;
      return id;
    }
  }
  return id;
}

std::vector<HeadingAnchor> heading_anchors(const MdEventList& events, SlugStyle style) {
  std::vector<HeadingAnchor> out;
  SlugNumbering numbering(style);
  for (HeadingSpan& span : heading_spans(events)) {
    std::string anchor = numbering.next(span.text);
    out.push_back(HeadingAnchor{span.level, std::move(span.text), std::move(anchor)});
  }
  return out;
}

std::optional<std::size_t> find_heading(const std::vector<HeadingAnchor>& headings,
                                        std::string_view section) {
  if (section.find('#') != std::string_view::npos) {
    if (const auto found = follow_path(headings, path_parts(section))) return found;
  }
  for (std::size_t h = 0; h < headings.size(); ++h) {
    if (same_text(headings[h].text, section)) return h;
  }
  return std::nullopt;
}

std::optional<MdEventList> reduce_to_heading_path(const MdEventList& events,
                                                  std::string_view section) {
  if (section.find('#') == std::string_view::npos) return std::nullopt;
  const std::vector<HeadingSpan> spans = heading_spans(events);
  const auto found = follow_path(spans, path_parts(section));
  if (!found) return std::nullopt;
  const HeadingSpan& span = spans[*found];
  return MdEventList(events.begin() + static_cast<std::ptrdiff_t>(span.start),
                     events.begin() + static_cast<std::ptrdiff_t>(span.section_end));
}

struct AnchorCache::Slot {
  std::once_flag once;
  std::vector<HeadingAnchor> headings;
};

AnchorCache::AnchorCache(const std::vector<std::string>& vault_files, SlugStyle style)
    : files_(vault_files), style_(style), slots_(new Slot[vault_files.size()]) {
  // Positions are 32-bit in the sorted order: a list of four billion paths
  // would not fit in memory first.
  if (vault_files.size() >= UINT32_MAX) invariant_stop("Vault file list is too long");
}

std::optional<std::size_t> AnchorCache::position(const std::string& path) const {
  const std::less<const std::string*> before;
  const std::string* const first = files_.data();
  if (!files_.empty() && !before(&path, first) && before(&path, first + files_.size())) {
    return static_cast<std::size_t>(&path - first);
  }
  std::call_once(sorted_once_, [this] {
    sorted_.resize(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) sorted_[i] = static_cast<std::uint32_t>(i);
    // Stable, so that of two equal paths the earlier one is found.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return files_[a] < files_[b]; });
  });
  const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), path,
                                   [this](std::uint32_t i, const std::string& p) { return files_[i] < p; });
  if (it == sorted_.end() || files_[*it] != path) return std::nullopt;
  return *it;
}

AnchorCache::~AnchorCache() = default;

std::optional<std::string> AnchorCache::anchor(const std::string& path,
                                               std::string_view section) const {
  const auto at = position(path);
  if (!at) return std::nullopt;
  Slot& slot = slots_[*at];
  std::call_once(slot.once, [&] {
    // The note's own headings, as written; one that cannot be read has none.
    auto text = files::read_file(files_[*at]);
    if (!text || !utf8::is_valid(*text)) return;
    slot.headings = heading_anchors(parse_markdown(*text, NOTE_PARSER_OPTIONS), style_);
  });
  const auto found = find_heading(slot.headings, section);
  if (!found) return std::nullopt;
  if (style_ == SlugStyle::Export) return section_slug(slot.headings[*found].text);
  return slot.headings[*found].anchor;
}

}  // namespace tarnwick
