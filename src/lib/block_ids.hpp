// Block ids: a name for one block of a note, so that «![[Note#^id]]» can embed
// just that block. The id is « ^id» (letters, digits and "-") at the end of a
// paragraph's last line or of a list item's own text; or it stands on a line
// of its own right after a block (a table, a block quote, a code block, a
// list), and then names that block. A line of its own right under a table's
// last row is read by the parser as one more row, whose first cell holds the
// id and whose other cells are empty: that row names the table too.
//
// The search works on a note's converted events, so blocks that come from
// notes embedded in it can be found as well. The note's own export keeps its
// markers as written; only the embedded copy loses its marker.
#pragma once

#include <optional>
#include <string_view>

#include "markdown/events.hpp"

namespace tarnwick {

// The id a section text asks for, when it is «^» followed by one or more
// ASCII letters, digits and "-" («^intro-2»); nothing for any other section.
std::optional<std::string_view> block_id_of_section(std::string_view section);

// A copy of the first block of `events` (in document order, outer blocks
// before the blocks inside them) that carries `id`, without the marker: a
// paragraph, a list item as a one-item list of its list's kind, or the
// block a marker line follows. Nothing when no block carries the id.
std::optional<MdEventList> reduce_to_block(const MdEventList& events, std::string_view id);

}  // namespace tarnwick
