// The error report of a failed export: the error's message, the chain of its
// causes, and the place in the program entry that produced the report; for
// embeds nested too deep, the chain of notes and a hint instead of causes.
//
// The text is a pure function of the error and a location, so every layout
// can be checked exactly; only report_failure writes and picks the location.
#pragma once

#if !(defined(__has_builtin) && __has_builtin(__builtin_COLUMN))
#include <source_location>
#endif
#include <string>
#include <string_view>
#include <vector>

#include "lib/export_error.hpp"

namespace tarnwick {

// A position in this program's own source, shown as FILE:LINE:COLUMN.
struct SourceLocation {
  std::string_view file;
  unsigned line = 0;
  unsigned column = 0;

  // The position of the expression that calls here() (its default arguments
  // are evaluated at the call site). The file is given from the project's
  // root ("src/main/report.cpp"), so reports do not show the directory the
  // program was built in.
#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
  static SourceLocation here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                             unsigned column = __builtin_COLUMN());
#else
  // g++ has no __builtin_COLUMN but has std::source_location (which clang
  // 14 lacks), so each compiler gets the one it has.
  static SourceLocation here(std::source_location where = std::source_location::current()) {
    return here(where.file_name(), where.line(), where.column());
  }
  static SourceLocation here(const char* file, unsigned line, unsigned column);
#endif
};

// The report text: `message`, then "\n\nCaused by:" and the causes (numbered
// from 0 in a field of four when there are two or more, indented by four
// spaces when there is one; further lines of a cause indented by six or four
// spaces, empty lines not indented), then "\n\nLocation:\n    FILE:LINE:COL".
// No trailing line feed.
std::string report_text(std::string_view message, const std::vector<std::string>& causes,
                        const SourceLocation& location);

// True when `error` is a file failure caused by embeds nested too deep: the
// case that gets the file tree and the hint.
bool is_nesting_failure(const ExportError& error);

// True when some note appears twice in `file_tree`: the embeds loop.
bool is_embed_cycle(const std::vector<std::string>& file_tree);

// Everything the report writes on standard error for `error` at `location`:
// "Error: ", the report text and a line feed; for a nesting failure the
// message names the exported note, there are no causes, and the file tree
// (one "-> path" line per note, indented two more spaces per level) follows,
// then the hint to use --no-recursive-embeds, but only when the tree really
// loops and `no_recursive_embeds` (the option was given) is false: a long
// chain without a loop, or a loop the option could not break, gets no hint.
std::string error_report(const ExportError& error, const SourceLocation& location,
                         bool no_recursive_embeds = false);

// The report of `error` (error_report, with the hint only when
// `no_recursive_embeds` is false) with the location of the statement that
// handles its case (nesting failure, other file failure, any other error).
std::string failure_report(const ExportError& error, bool no_recursive_embeds = false);

// Writes failure_report(error, no_recursive_embeds) on standard error, as
// one message. Returns the exit status, 1.
int report_failure(const ExportError& error, bool no_recursive_embeds = false);

// Writes the report of a failure that arrived as an exception instead of an
// ExportError ("Error: ", `message`, the location), as one message on
// standard error. Returns the exit status, 1. When even the report cannot be
// built for lack of memory, a fixed line is written instead.
int report_exception(std::string_view message) noexcept;

}  // namespace tarnwick
