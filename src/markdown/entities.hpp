// The HTML5 named character references («&amp;», «&lbrack;», ...). The
// table is generated (tools/gen_entities.py) and read-only; the parser hands
// out views into it as borrowed texts, so that a named reference costs no
// allocation. Because of that, a borrowed text is either a slice of the
// note's source or a slice of this table, and is_entity_text tells which.
#pragma once

#include <optional>
#include <string_view>

namespace tarnwick::md {

// The replacement text of the named reference `name` (without "&" and ";"),
// as a view into the table; nullopt when the name is not an HTML5 entity.
// Names are case-sensitive («&Amp;» is not a reference).
std::optional<std::string_view> lookup_entity(std::string_view name);

// True when `p` points into the table's replacement texts (so a borrowed
// text starting at `p` is an entity's replacement, not a slice of a note).
bool is_entity_text(const char* p);

// The length of the longest entity name; a longer name cannot be a
// reference, so scanners stop there instead of reading a whole word.
inline constexpr std::size_t MAX_ENTITY_NAME_LENGTH = 32;

}  // namespace tarnwick::md
