// Postprocessors: hooks that see a converted note (its context and events,
// both changeable) just before it is used, and answer whether the chain goes
// on and whether the note is used at all. One postprocessor object is called
// from several worker threads at once, so it must not keep mutable state.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "markdown/events.hpp"

namespace tarnwick {

enum class PostprocessOutcome {
  Continue,  // run the next postprocessor
  StopChain,  // run no further postprocessor; use the note as it stands
  SkipNote,   // drop the note (no file written; an embed contributes nothing)
};

using Postprocessor = std::function<PostprocessOutcome(Context&, MdEventList&)>;

// Runs `chain` in order over one note: stops after a StopChain or a SkipNote
// and answers SkipNote when the note is to be dropped, Continue otherwise
// (StopChain included). What dropping means is the caller's: the export
// writes no file, an embed contributes nothing.
PostprocessOutcome run_postprocessors(const std::vector<const Postprocessor*>& chain,
                                      Context& context, MdEventList& events);

// A postprocessor that skips notes carrying a tag of `skip` and, when `only`
// is not empty, notes carrying none of `only`. Tags are the elements of the
// frontmatter's "tags" sequence, or its "tags" string as the one tag; any
// other "tags" value never filters. Tags compare exactly (case matters).
Postprocessor filter_by_tags(std::vector<std::string> skip, std::vector<std::string> only);

// A postprocessor that turns every soft line break into a hard one.
Postprocessor harden_line_breaks();

}  // namespace tarnwick
