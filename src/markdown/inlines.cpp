// Placeholder until the inline phase lands.
#include "markdown/inlines.hpp"

namespace tarnwick::md {

void ReferenceMap::add(std::string normalized_label, LinkReference reference) {
  map_.emplace(std::move(normalized_label), std::move(reference));
}

const LinkReference* ReferenceMap::find(std::string_view normalized_label) const {
  const auto it = map_.find(std::string(normalized_label));
  return it == map_.end() ? nullptr : &it->second;
}

std::string normalize_label(std::string_view label) { return std::string(label); }

void parse_inlines(std::span<const std::string_view> lines, const InlineEnv& env,
                   MdEventList& out) {
  (void)env;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(MdEvent::plain(MdEventKind::SoftLineBreak));
    if (!lines[i].empty()) out.push_back(MdEvent::text_event(MdText::borrowed(lines[i])));
  }
}

std::size_t parse_reference_definitions(std::span<const std::string_view> lines,
                                        ReferenceMap& references) {
  (void)lines;
  (void)references;
  return 0;
}

}  // namespace tarnwick::md
