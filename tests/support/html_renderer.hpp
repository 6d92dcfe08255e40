// A small HTML renderer of event streams, used only by the tests: it follows
// the HTML conventions of the CommonMark suite (the reference renderer's
// line breaks, escaping and link encoding) so that the parser's stream can be
// compared with the suite's expected HTML.
#pragma once

#include <string>

#include "markdown/events.hpp"

namespace tarnwick::testing {

// The HTML of a well-nested stream. An unbalanced stream renders as far as
// it goes.
std::string render_html(const MdEventList& events);

}  // namespace tarnwick::testing
