// The inline phase of the parser. The block phase (blocks.cpp) finds the
// document's block structure first, collecting link reference definitions
// (link_definitions.hpp) and footnote labels from the whole document; then, for every paragraph,
// heading and table cell, it hands the inline content here as a list of line
// views into the note's text, and this phase appends the inline events.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/events.hpp"
#include "markdown/link_definitions.hpp"
#include "markdown/parser.hpp"

namespace tarnwick::md {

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

}  // namespace tarnwick::md
