#include "lib/embeds.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/anchors.hpp"
#include "lib/block_ids.hpp"
#include "lib/embed_cache.hpp"
#include "lib/slug.hpp"
#include "markdown/inlines.hpp"
#include "markdown/link_definitions.hpp"
#include "lib/exporter.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace tarnwick {
namespace {

thread_local EmbedCache* thread_cache = nullptr;

// The conversion of an embedded note, from the cache when the same note was
// converted under the same chain of embeds before; its warnings are written
// again each time.
ExportResult<ConvertedNote> convert_embedded(const Exporter& exporter, const std::string& path,
                                             const Context& child) {
  EmbedCache* cache = EmbedCache::active();
  if (cache == nullptr) return exporter.parse_tarnwick_note(path, child);
  std::vector<std::string>* warnings = child.warnings;
  if (const auto hit = cache->converted.find(child.file_tree); hit != cache->converted.end()) {
    if (warnings != nullptr) {
      warnings->insert(warnings->end(), hit->second.warnings.begin(), hit->second.warnings.end());
    }
    return hit->second.note;
  }
  const std::size_t warnings_before = warnings != nullptr ? warnings->size() : 0;
  auto converted = exporter.parse_tarnwick_note(path, child);
  if (!converted) return converted;
  EmbedCache::Entry entry{*converted, {}};
  if (warnings != nullptr) {
    entry.warnings.assign(warnings->begin() + static_cast<std::ptrdiff_t>(warnings_before),
                          warnings->end());
  }
  cache->converted.emplace(child.file_tree, std::move(entry));
  return converted;
}

// The suffix that labels the footnotes of `events` (the embed of `path`)
// apart from those of the embedding note ("1" becomes "1-notes-name"), which
// often uses the same numbers: the slug of the note's name, and where another
// note embedded into the same note already defines one of the labels so
// made (a/B.md and b/B.md both give "1-b"), the next of "b-2", "b-3", ...
// that defines none. The same note embedded twice keeps its suffix: its
// definitions are the same.
std::string footnote_suffix(const std::string& path, const Context& context,
                            const MdEventList& events) {
  std::string_view stem = paths::file_name(path).value_or("");
  if (const auto ext = paths::extension(path)) stem.remove_suffix(ext->size() + 1);
  std::string base = section_slug(stem);
  if (base.empty()) base = "embed";
  EmbedCache* cache = EmbedCache::active();
  if (cache == nullptr) return base;
  std::vector<std::string_view> labels;
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::FootnoteDefinition)
      labels.push_back(e.element->label().view());
  }
  if (labels.empty()) return base;
  EmbedCache::FootnoteScope& scope = cache->footnote_scopes[context.file_tree];
  std::map<std::string, std::string>& owners = scope.owners;
  const auto key = [](std::string_view label, const std::string& suffix) {
    std::string labelled(label);
    labelled += '-';
    labelled += suffix;
    return md::normalize_label(labelled);
  };
  const auto taken = [&](const std::string& suffix) {
    return std::any_of(labels.begin(), labels.end(), [&](std::string_view label) {
      const auto owner = owners.find(key(label, suffix));
      return owner != owners.end() && owner->second != path;
    });
  };
  std::string suffix = base;
  if (taken(suffix)) {
    const auto before = scope.numbered.find(path);
    if (before != scope.numbered.end() && !taken(before->second)) {
      suffix = before->second;
    } else {
      std::size_t& next = scope.next_number.try_emplace(base, 2).first->second;
      do {
        suffix = base + "-" + std::to_string(next++);
      } while (taken(suffix));
      scope.numbered.insert_or_assign(path, suffix);
    }
  }
  for (std::string_view label : labels) owners.try_emplace(key(label, suffix), path);
  return suffix;
}

}  // namespace

EmbedCache* EmbedCache::active() { return thread_cache; }

EmbedCacheScope::EmbedCacheScope() : outermost_(thread_cache == nullptr) {
  if (outermost_) thread_cache = &cache_;
}

EmbedCacheScope::~EmbedCacheScope() {
  if (outermost_) thread_cache = nullptr;
}

ExportResult<void> check_nesting(const Context& context) {
  if (context.file_tree.size() > EMBED_NESTING_LIMIT) {
    return unexpected(ExportError::recursion_limit_exceeded(context.file_tree));
  }
  return {};
}

bool is_image_extension(std::string_view extension) {
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif" ||
         extension == "webp" || extension == "svg";
}

MdEventList reduce_to_section(MdEventList events, std::string_view section) {
  const std::string wanted = unicode::to_lower(section);
  MdEventList result;
  result.reserve(events.size());
  bool found = false;
  bool in_section = false;
  unsigned section_level = 1;
  unsigned last_level = 1;
  bool after_heading = false;
  // Where the most recent heading starts in `result`, while it is open.
  constexpr std::size_t NO_HEADING = static_cast<std::size_t>(-1);
  std::size_t open_heading = NO_HEADING;

  for (MdEvent& event : events) {
    result.push_back(std::move(event));
    const MdEvent& e = result.back();
    if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Heading) {
      after_heading = true;
      last_level = e.element->level;
      open_heading = result.size() - 1;
      if (in_section && last_level <= section_level) {
        in_section = false;
        result.pop_back();
      }
    } else if (e.kind == MdEventKind::Text && after_heading) {
      after_heading = false;
      if (unicode::to_lower(e.text.view()) == wanted) {
        found = true;
        in_section = true;
        section_level = last_level;
        // The section starts at its heading. Normally that is the event just
        // before this text; a heading that begins with markup (emphasis, a
        // link) is kept from its start so the cut holds the whole heading.
        const std::size_t from = open_heading != NO_HEADING
                                     ? open_heading
                                     : (result.size() >= 2 ? result.size() - 2 : 0);
        result.erase(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(from));
        if (open_heading != NO_HEADING) open_heading = 0;
      }
    } else if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Heading) {
      open_heading = NO_HEADING;
    }
    if (found && !in_section) break;
  }
  return result;
}

FootnoteDefinitions footnote_definitions(const MdEventList& events) {
  FootnoteDefinitions definitions;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MdEvent& e = events[i];
    if (e.kind != MdEventKind::ElementStart || e.element->kind != MdElementKind::FootnoteDefinition)
      continue;
    MdEventList definition;
    std::size_t depth = 0;
    std::size_t j = i;
    for (; j < events.size(); ++j) {
      definition.push_back(events[j]);
      if (events[j].kind == MdEventKind::ElementStart) ++depth;
      if (events[j].kind == MdEventKind::ElementEnd && --depth == 0) break;
    }
    definitions.try_emplace(md::normalize_label(e.element->label().view()), std::move(definition));
    i = j;
  }
  return definitions;
}

void bring_footnotes(MdEventList& cut, const FootnoteDefinitions& definitions) {
  if (!definitions.empty()) {
    // Labels already defined in the cut need nothing; every other label
    // referenced there (or in a definition brought along, which the loop
    // reaches too) is looked up once.
    std::unordered_set<std::string> present;
    for (const MdEvent& e : cut) {
      if (e.kind == MdEventKind::ElementStart &&
          e.element->kind == MdElementKind::FootnoteDefinition)
        present.insert(md::normalize_label(e.element->label().view()));
    }
    for (std::size_t i = 0; i < cut.size(); ++i) {
      if (cut[i].kind != MdEventKind::FootnoteRef) continue;
      std::string label = md::normalize_label(cut[i].text.view());
      if (present.count(label) != 0) continue;
      const auto it = definitions.find(label);
      if (it == definitions.end()) continue;
      present.insert(std::move(label));
      cut.insert(cut.end(), it->second.begin(), it->second.end());
    }
  }
}

void label_footnotes_apart(MdEventList& events, std::string_view suffix) {
  // The new label of each defined footnote, by normalised label; a second
  // definition of a label takes the first one's, and stays the duplicate it
  // was.
  std::unordered_map<std::string, MdText> renamed;
  for (MdEvent& e : events) {
    if (e.kind != MdEventKind::ElementStart || e.element->kind != MdElementKind::FootnoteDefinition)
      continue;
    const auto [it, added] = renamed.try_emplace(md::normalize_label(e.element->label().view()));
    if (added) {
      std::string label(e.element->label().view());
      label += '-';
      label += suffix;
      it->second = MdText::owned(label);
    }
    e.element.edit().set_label(it->second);
  }
  if (renamed.empty()) return;
  for (MdEvent& e : events) {
    if (e.kind != MdEventKind::FootnoteRef) continue;
    if (const auto it = renamed.find(md::normalize_label(e.text.view())); it != renamed.end())
      e.text = it->second;
  }
}

ExportResult<MdEventList> Exporter::embed_file(const TarnwickNoteReference& reference,
                                               const Context& context) const {
  // An embed without a file part (a section of this very note, or only a
  // label) is a plain link; so is one whose file part is only white space.
  if (!reference.file || reference.file->empty()) return make_link_to_file(reference, context);

  const std::string* found = vault_index().lookup(*reference.file);
  if (found == nullptr) {
    context.warn(reference_warning("Unable to find embedded note", *reference.file,
                                   context.current_note()));
    return MdEventList{};
  }
  const std::string& path = *found;
  Context child = context.child_context(path);

  if (!embed_recursively_) {
    for (const std::string& ancestor : context.file_tree) {
      if (paths::equal(ancestor, path)) {
        MdEventList out;
        out.push_back(MdEvent::text_event(MdText::owned("\xE2\x86\x92 ")));
        MdEventList link = make_link_to_file(reference, child);
        for (MdEvent& e : link) out.push_back(std::move(e));
        return out;
      }
    }
  }

  const auto extension = paths::extension(path);
  if (!extension || *extension != "md") {
    MdEventList link = make_link_to_file(reference, child);
    if (extension && is_image_extension(*extension)) {
      for (MdEvent& e : link) {
        if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Link) {
          e.element.edit().kind = MdElementKind::Image;
        } else if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Link) {
          e.end.kind = MdElementKind::Image;
        }
      }
    }
    return link;
  }

  auto converted = convert_embedded(*this, path, child);
  if (!converted) return unexpected(std::move(converted).error());
  child.frontmatter = std::move(converted->frontmatter);
  MdEventList events = std::move(converted->events);
  if (reference.section) {
    // The cut keeps the definitions of the footnotes it references, which
    // usually stand at the note's end, outside the section.
    const FootnoteDefinitions footnotes = footnote_definitions(events);
    if (const auto id = block_id_of_section(*reference.section)) {
      if (auto block = reduce_to_block(events, *id)) {
        events = std::move(*block);
        bring_footnotes(events, footnotes);
      } else {
        // Like a section that is not there: the whole note, and a warning.
        context.warn(reference_warning("Unable to find block in embedded note",
                                       std::string(*reference.file) + "#^" + std::string(*id),
                                       context.current_note()));
      }
    } else if (auto cut = reduce_to_heading_path(events, *reference.section)) {
      events = std::move(*cut);
      bring_footnotes(events, footnotes);
    } else {
      events = reduce_to_section(std::move(events), *reference.section);
      bring_footnotes(events, footnotes);
    }
  }
  label_footnotes_apart(events, footnote_suffix(path, context, events));

  if (run_postprocessors(embed_postprocessors_, child, events) == PostprocessOutcome::SkipNote) {
    // Said aloud: the embedding note is published without the content, and
    // whoever reads it should know why something is missing.
    context.warn(reference_warning("Leaving out embedded note that is skipped", *reference.file,
                                   context.current_note()));
    events.clear();
  }
  if (EmbedCache* cache = EmbedCache::active()) {
    // The first use of a note is paid for by its own text; every further use
    // repeats its events.
    if (!cache->embedded.insert(path).second) {
      cache->repeated += events.size();
      if (cache->repeated > EMBED_REPEAT_LIMIT) {
        return unexpected(ExportError::embed_budget_exceeded(child.file_tree, EMBED_REPEAT_LIMIT));
      }
    }
  }
  return events;
}

}  // namespace tarnwick
