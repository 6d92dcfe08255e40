// The writer's round-trip property for tests: a note's events, written and
// parsed again, must be the same events up to the normalisations listed in
// src/markdown/writer_check.hpp, none of which changes what a CommonMark
// reader sees.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/events.hpp"
#include "markdown/writer_check.hpp"

namespace tarnwick::testing {

// The events with the normalisations applied.
MdEventList normalise_for_round_trip(const MdEventList& events);

// The inline blocks that differ, as md::inline_blocks_that_differ finds
// them, found instead by dumping the normalised events of each block and
// comparing the dumps: slower, and plainly the comparison the round-trip
// tests make, so that the tests can check the two against each other.
std::optional<std::vector<md::BlockDifference>> inline_blocks_that_differ_by_dumps(
    const MdEventList& want, const MdEventList& got);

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
