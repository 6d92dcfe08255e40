// Embeds: what replaces «![[file#section|label]]». An embedded note is
// converted again one level deeper and inlined (cut to one section when the
// embed names one), a picture becomes an image, any other file a link, and a
// missing file nothing but a warning. The nesting limit stops embeds that
// loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "context/context.hpp"
#include "lib/export_error.hpp"
#include "markdown/events.hpp"

namespace tarnwick {

// A conversion whose file tree holds more entries than this fails: it stops a
// note that embeds itself (directly or through others) from recursing forever.
inline constexpr std::size_t EMBED_NESTING_LIMIT = 10;

// Fails with RecursionLimitExceeded (carrying the whole file tree) when
// `context` is nested deeper than the limit.
ExportResult<void> check_nesting(const Context& context);

// True for the extensions of embedded files shown as images (case-sensitive).
bool is_image_extension(std::string_view extension);

// The events of `events` cut to the section whose heading's first text equals
// `section` without regard to case: from that heading up to the next heading
// of the same or a higher rank. A heading that begins with inline markup is
// kept whole. With no matching heading, all events are kept.
MdEventList reduce_to_section(MdEventList events, std::string_view section);

// The footnote definitions of a note's events, each a copy of its whole
// element, by normalised label (case folded, white space collapsed; the
// first definition of a label wins, as for the reader).
using FootnoteDefinitions = std::unordered_map<std::string, MdEventList>;
FootnoteDefinitions footnote_definitions(const MdEventList& events);

// Appends to `cut` (a section or block cut from a note) the definition of
// every footnote that `cut` references but does not define, and of those
// that such a definition references in turn, so that no reference of the
// cut is left without its note.
void bring_footnotes(MdEventList& cut, const FootnoteDefinitions& definitions);

// Labels every footnote that `events` (an embedded note or a cut of one)
// defines with its label, "-" and `suffix`, in its definition and in every
// reference, so that it cannot be taken for a footnote of the embedding note
// that uses the same label. References to labels defined nowhere in `events`
// keep theirs.
void label_footnotes_apart(MdEventList& events, std::string_view suffix);

}  // namespace tarnwick
