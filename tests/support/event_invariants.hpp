// Properties every event stream of the parser has, whatever the input: the
// element starts and ends are well nested and matching, no Text is empty, no
// Text outside code, HTML and frontmatter blocks spans a line end, and every
// borrowed text is a view into the source (or, for a named character
// reference, into the entity table). Used by the conformance tests, the
// pathological tests and the fuzzer.
#pragma once

#include <string>
#include <string_view>

#include "markdown/events.hpp"

namespace tarnwick::testing {

// An empty string when `events` (parsed from `source`) has every property;
// otherwise a description of the first violation, naming the event's index.
std::string check_event_invariants(std::string_view source, const MdEventList& events);

}  // namespace tarnwick::testing
