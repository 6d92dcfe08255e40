// Link reference definitions «[label]: destination "title"»: how a
// paragraph gives up the definitions at its start, and the map the inline
// phase looks labels up in. The block phase collects every definition of
// the note before any inline content is read, so a reference may come
// before its definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick::md {

// A link reference definition «[label]: destination "title"».
struct LinkReference {
  MdText destination;
  MdText title;
  MdText label;  // the label as first written (borrowed when it is one slice)
};

// Link reference definitions by normalised label (case-folded, inner white
// space collapsed to one space, trimmed). The first definition of a label
// wins. The definitions sit in one vector in document order with an
// open-addressing index of their positions beside it, so that a note with
// tens of thousands of definitions costs no node per definition and growing
// the index walks memory in order.
class ReferenceMap {
 public:
  // Adds a definition unless its normalised label is already defined.
  void add(std::string normalized_label, LinkReference reference);
  // The definition of a normalised label, or nullptr.
  const LinkReference* find(std::string_view normalized_label) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string label;
    std::size_t hash;
    LinkReference reference;
  };
  // The slot holding `label`, or the empty slot where it would go.
  std::size_t probe(std::string_view label, std::size_t hash) const;
  void grow();

  std::vector<Entry> entries_;
  struct Slot {
    std::uint32_t index;  // entry index + 1; 0 marks an empty slot
    std::uint32_t hash;   // low bits of the entry's hash, compared before the entry is read
  };
  std::vector<Slot> slots_;
};

// The normalised form of a link or footnote label.
std::string normalize_label(std::string_view label);

// Parses link reference definitions at the start of a paragraph's lines (the
// same line views as for parse_inlines). Adds every definition found to
// `references` and returns the number of whole lines they take; 0 when the
// paragraph does not start with a definition.
std::size_t parse_reference_definitions(std::span<const std::string_view> lines,
                                        ReferenceMap& references);

}  // namespace tarnwick::md
