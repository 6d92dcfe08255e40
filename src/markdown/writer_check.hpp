// Reading the writer's output back. What the writer writes must parse as the
// events it was given, up to the normalisations below, none of which changes
// what a CommonMark reader sees. The writer reads back the notes whose
// emphasis it cannot be sure of (delimiter runs that touch each other or
// literal "*", "_" and "~"), and the round-trip tests check every note with
// the same list.
//
//   1. Adjacent texts are joined, and so are the lines of an HTML block:
//      where a run of text is cut into events, and whether a text is
//      borrowed or owned, is not part of the document.
//   2. A link or image of the inline and the three reference kinds is only
//      its destination and title (kind and label are not compared).
//   3. A soft or hard line break inside a heading is a space.
//   4. An indented code block is a fenced one with an empty info string,
//      and a code block's text ends with a line feed (its closing fence
//      needs a line), and so do an HTML block's lines (the last line of a
//      text has none, and the reader's HTML takes none from it).
//   5. Blanks the reader strips are dropped: at the end of a text before a
//      line break or the end of a block, and at the start of a heading's
//      or a table cell's first text.
//   6. Emphasis, strong emphasis and strikethrough are the raw HTML tags
//      they render as ("<em>" and "</em>", "<strong>", "<del>"): the writer
//      uses the tags where no way of writing delimiters reads right.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "markdown/events.hpp"

namespace tarnwick::md {

// The events with the normalisations applied (owned copies).
MdEventList normalise_for_round_trip(const MdEventList& events);

// An inline block (a paragraph, heading, table cell or list item,
// numbered in the order they start) whose events differ, and how many of
// its events (of those not in an inner block) agree before the first
// that differs.
struct BlockDifference {
  std::size_t block = 0;
  std::size_t agreeing = 0;
};

// The inline blocks whose events differ between `want` and `got` after
// normalisation, in increasing order; empty when the two are the same
// document. Nothing when the block structure itself differs, so that
// blocks cannot be matched up.
//
// It walks the two lists once each and copies no event: only texts that
// the normalisations join or change are put together, in one buffer per
// list.
std::optional<std::vector<BlockDifference>> inline_blocks_that_differ(const MdEventList& want,
                                                                      const MdEventList& got);

}  // namespace tarnwick::md
