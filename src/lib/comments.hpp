// Private comments: «%%…%%» is text the author keeps out of what is
// published. A comment may sit inside a line or run across lines and whole
// blocks; an opening «%%» that is never closed comments out the rest of the
// note. Only the note's own text counts: a «%%» inside a code span, a code
// block, math or raw HTML is just text, and is left alone.
//
// The removal works on the parsed events, before references and embeds are
// resolved (so a commented-out reference neither warns nor embeds): it keeps
// the list well nested by keeping the ends of elements that were open when a
// comment began and the starts of elements still open where it ends, and
// then drops the paragraphs, headings and other elements the removal left
// empty. Text pieces stay views of the note's source where they were, so the
// reference scanner reads them as before.
#pragma once

#include "markdown/events.hpp"

namespace tarnwick {

// `events` with every comment removed, and no element left empty by the
// removal. A list without «%%» in its text comes back unchanged.
MdEventList strip_comments(MdEventList events);

}  // namespace tarnwick
