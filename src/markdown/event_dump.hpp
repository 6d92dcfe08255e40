// A compact JSON-lines rendering of events: one object per event, keys in a
// fixed order, no spaces. It is the form in which expected streams are kept
// in the test data and in which the md-events tool prints a stream.
#pragma once

#include <string>

#include "markdown/events.hpp"

namespace tarnwick {

// One event as a JSON object, without a line feed.
std::string dump_event(const MdEvent& event);

// A JSON string literal of `text` with the dump's escapes.
std::string dump_json_string(std::string_view text);

}  // namespace tarnwick
