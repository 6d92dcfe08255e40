// The inline phase of the parser. The block phase (blocks.cpp) finds the
// document's block structure first, collecting link reference definitions
// and footnote labels from the whole document; then, for every paragraph,
// heading and table cell, it hands the inline content here as a list of line
// views into the note's text, and this phase appends the inline events.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "markdown/events.hpp"
#include "markdown/parser.hpp"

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

// Buffers the inline phase reuses from one paragraph to the next, so that a
// note with thousands of paragraphs does not allocate its working lists
// thousands of times. Create one per parse and hand it in through
// InlineEnv::scratch; it holds nothing between calls that matters, and is
// used by one thread at a time like the parse itself.
class InlineScratch {
 public:
  InlineScratch();
  ~InlineScratch();
  InlineScratch(const InlineScratch&) = delete;
  InlineScratch& operator=(const InlineScratch&) = delete;

  struct Buffers;  // defined by the inline phase
  Buffers& buffers() { return *buffers_; }

 private:
  std::unique_ptr<Buffers> buffers_;
};

// Everything the inline phase needs from the whole document.
struct InlineEnv {
  const ParserOptions& options;
  const ReferenceMap& references;
  // Normalised labels of the footnote definitions in the document.
  const std::unordered_set<std::string>& footnote_labels;
  // Set for the content of a table cell: there "\|" stands for "|" even
  // inside a code span.
  bool table_cell = false;
  // Reused buffers; nullptr makes each call allocate its own.
  InlineScratch* scratch = nullptr;
};

// The white space the block structure took off the front of a line after
// its container markers: the `bytes` of the note just before the line's
// view, after `tab_spaces` columns left over from a tab that a container
// marker partly used. Math that spans the line keeps it (math keeps its
// author's layout); everything else ignores it.
struct LineIndent {
  std::uint32_t bytes = 0;
  std::uint8_t tab_spaces = 0;
};

// Appends the inline events of one paragraph, heading or table cell.
// `lines`: each element is one source line's inline content as a view into
// the note's text, with the block structure's prefixes (container markers,
// indentation, and a paragraph's leading white space) already removed and the
// line ending (LF, CR LF or CR) excluded. `indents`, when not empty, holds
// one LineIndent per line. Between two lines this phase emits a
// SoftLineBreak or HardLineBreak; trailing spaces and tabs before a line end
// and at the very end belong to no event.
void parse_inlines(std::span<const std::string_view> lines, const InlineEnv& env, MdEventList& out,
                   std::span<const LineIndent> indents = {});

// Parses link reference definitions at the start of a paragraph's lines (the
// same line views as for parse_inlines). Adds every definition found to
// `references` and returns the number of whole lines they take; 0 when the
// paragraph does not start with a definition.
std::size_t parse_reference_definitions(std::span<const std::string_view> lines,
                                        ReferenceMap& references);

}  // namespace tarnwick::md
