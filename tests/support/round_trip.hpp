// The writer's round-trip property for tests: a note's events, written and
// parsed again, must be the same events up to the normalisations below,
// none of which changes what a CommonMark reader sees. The same list opens
// src/markdown/writer.cpp; keep the two in step.
//
//   1. Adjacent texts are joined, and so are the lines of an HTML block:
//      where a run of text is cut into events, and whether a text is
//      borrowed or owned, is not part of the document.
//   2. A link or image of the inline and the three reference kinds is only
//      its destination and title (kind and label are not compared).
//   3. A soft or hard line break inside a heading is a space.
//   4. An indented code block is a fenced one with an empty info string,
//      and a code block's text ends with a line feed.
//   5. Blanks the reader strips are dropped: at the end of a text before a
//      line break or the end of a block, and at the start of a heading's
//      or a table cell's first text.
#pragma once

#include <string>
#include <string_view>

#include "markdown/events.hpp"

namespace tarnwick::testing {

// The events with the normalisations applied.
MdEventList normalise_for_round_trip(const MdEventList& events);

// The normalised events, one dumped event per line.
std::string round_trip_dump(const MdEventList& events);

// The events without the frontmatter block, which the writer never sees
// (the export writes the frontmatter on its own).
MdEventList without_frontmatter(const MdEventList& events);

// Empty when `events` written and parsed again gives the same normalised
// events; otherwise a report naming the written text and the first event
// that differs, with a few events around it.
std::string round_trip_failure(const MdEventList& events);

// The same for a note's text: parsed with the note settings, its
// frontmatter block taken out, then checked.
std::string note_round_trip_failure(std::string_view note);

}  // namespace tarnwick::testing
