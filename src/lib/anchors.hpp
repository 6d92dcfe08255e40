// Anchors that match a site generator. A link to a section ends in the
// anchor the page's heading will have: by the export's own slug rule, or by
// the rule of the generator that publishes the export -- GitHub's heading
// ids (which Hugo and GitLab share closely) or the default slugify of
// Python-Markdown's toc extension (mkdocs). Both generators number headings
// whose slugs repeat, in page order, so the anchor of a heading depends on
// every heading before it: the target note's headings are read once per run
// and kept.
//
// A section may also be a heading path, «A#B», naming heading B under
// heading A; its anchor is that of B alone. A "#" that belongs to a
// heading's own text still works when no heading path matches.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick {

enum class SlugStyle { Export, Github, Mkdocs };

// The base slug of a heading text in `style`, before any numbering.
//   Export: the export's own slug (section_slug).
//   Github: lower-cased; every character that is not a letter, a mark, a
//           decimal digit, "_", "-" or a space removed; spaces become "-".
//   Mkdocs: compatibility-decomposed and cut to ASCII; every character that
//           is not a word character, white space or "-" removed; trimmed,
//           lower-cased; each run of "-" and white space becomes one "-".
std::string style_slug(SlugStyle style, std::string_view text);

// Hands out the anchors of one page's headings in order, numbering the ones
// whose slug was taken before: "a", "a-1", "a-2" (Github), "a", "a_1",
// "a_2" (Mkdocs, which also gives an empty slug "_1"). Export style numbers
// nothing.
class SlugNumbering {
 public:
  explicit SlugNumbering(SlugStyle style) : style_(style) {}
  std::string next(std::string_view heading_text);

 private:
  SlugStyle style_;
  std::unordered_map<std::string, unsigned> occurrences_;
};

// One heading of a note: its level, its plain text, its anchor.
struct HeadingAnchor {
  unsigned level;
  std::string text;
  std::string anchor;
};

// The headings of a note's events with their anchors in `style`.
std::vector<HeadingAnchor> heading_anchors(const MdEventList& events, SlugStyle style);

// The index of the heading `section` names among `headings`: a heading path
// «A#B» first (B under A, case-insensitive), then the whole section as one
// heading's text. Nothing when no heading matches.
std::optional<std::size_t> find_heading(const std::vector<HeadingAnchor>& headings,
                                        std::string_view section);

// The events of the section a heading path «A#B» names: B's heading and
// what follows it up to the next heading of the same or a higher rank,
// within A's section. Nothing when `section` is no path or does not match.
std::optional<MdEventList> reduce_to_heading_path(const MdEventList& events,
                                                  std::string_view section);

// The anchors of the vault's notes, read on first use and kept for the run.
// Safe for any number of threads: each note is read once, by whichever
// thread needs it first, while others needing the same note wait.
class AnchorCache {
 public:
  AnchorCache(const std::vector<std::string>& vault_files, SlugStyle style);
  ~AnchorCache();

  // The anchor for `section` in the note at `path` (a vault entry), or
  // nothing when the note is not in the vault, cannot be read, or has no
  // such heading.
  std::optional<std::string> anchor(const std::string& path, std::string_view section) const;

 private:
  struct Slot;
  // The position of `path` in the vault list, or nothing: an entry of the
  // list itself is found by its address, any other path by its text, in an
  // order of the list sorted by text made on first use.
  std::optional<std::size_t> position(const std::string& path) const;

  const std::vector<std::string>& files_;
  SlugStyle style_;
  std::unique_ptr<Slot[]> slots_;
  mutable std::once_flag sorted_once_;
  mutable std::vector<std::uint32_t> sorted_;
};

}  // namespace tarnwick
