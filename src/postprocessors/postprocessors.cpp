/*
 * Runs a chain of hooks over one converted note and builds two such hooks. The tag filter reads
 * only the frontmatter to decide whether the note is kept, while the line break hook changes event
 * kinds in place and lets the chain go on.
 */
#include "postprocessors/postprocessors.hpp"

#include <algorithm>

namespace tarnwick {

PostprocessOutcome run_postprocessors(const std::vector<const Postprocessor*>& chain,
                                      Context& context, MdEventList& events) {
  for (const Postprocessor* postprocessor : chain) {
    // Every hook gets the same context and events, so it sees what the hooks before it changed.
    const PostprocessOutcome outcome = (*postprocessor)(context, events);
    if (outcome == PostprocessOutcome::StopChain) break;
    if (outcome == PostprocessOutcome::SkipNote) return PostprocessOutcome::SkipNote;
  }
  return PostprocessOutcome::Continue;
}

Postprocessor filter_by_tags(std::vector<std::string> skip, std::vector<std::string> only) {
  return [skip = std::move(skip), only = std::move(only)](Context& context,
                                                          MdEventList&) -> PostprocessOutcome {
    // Without a "tags" value the note counts as having no tags: nothing in `skip` matches, and a
    // non-empty `only` drops it.
    static const YamlSequence no_tags;
    const YamlSequence* tags = &no_tags;
    const YamlValue* single = nullptr;
    if (const YamlValue* value = context.frontmatter.find("tags")) {
      // A single string is the one tag ("tags: private"); any other value
      // that is not a sequence never filters the note.
      if (value->is_string()) {
        single = value;
      } else if (value->type() == YamlValue::Type::Sequence) {
        tags = &value->as_sequence();
      } else {
        // Returns before `only` is looked at, so a note whose "tags" is a number is kept even when
        // `only` is set.
        return PostprocessOutcome::Continue;
      }
    }
    const auto carries = [tags, single](const std::string& wanted) {
      if (single != nullptr) return single->as_string() == wanted;
      return std::any_of(tags->begin(), tags->end(), [&](const YamlValue& tag) {
        return tag.is_string() && tag.as_string() == wanted;
      });
    };
    // `skip` wins over `only`: with skip "private" and only "public", a note carrying both is
    // dropped.
    if (std::any_of(skip.begin(), skip.end(), carries)) return PostprocessOutcome::SkipNote;
    if (only.empty()) return PostprocessOutcome::Continue;
    return std::any_of(only.begin(), only.end(), carries) ? PostprocessOutcome::Continue
                                                          : PostprocessOutcome::SkipNote;
  };
}

Postprocessor harden_line_breaks() {
  return [](Context&, MdEventList& events) {
    for (MdEvent& event : events) {
      if (event.kind == MdEventKind::SoftLineBreak) event.kind = MdEventKind::HardLineBreak;
    }
    return PostprocessOutcome::Continue;
  };
}

}  // namespace tarnwick
