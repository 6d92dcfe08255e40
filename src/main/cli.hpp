// The program entry's logic, callable from tests: the version pre-scan, the
// option parse, help and usage errors, then one Exporter configured from the
// options, its run, and the report of a failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/exporter.hpp"
#include "main/options.hpp"
#include "postprocessors/postprocessors.hpp"

namespace tarnwick {

// The note postprocessors the command line installs. They are owned here and
// must outlive every use of the Exporter they are added to.
struct NotePostprocessors {
  Postprocessor harden_line_breaks;
  Postprocessor filter_by_tags;
  // The skip list alone, for embedded notes: a note the export skips is not
  // published by embedding it either. The only list does not apply there.
  Postprocessor skip_embedded_by_tags;
};

// The postprocessors for `opts`: the tag filters hold copies of their lists.
NotePostprocessors make_note_postprocessors(const Opts& opts);

// Applies `opts` to a freshly built Exporter: start path (unchanged, when
// given), frontmatter strategy, walk settings, embed and mtime switches, then
// the note postprocessors (line-break conversion only with
// --hard-linebreaks, then always the tag filter), and with --skip-tags the
// skip list as the one embed postprocessor. Cannot fail.
void configure_exporter(Exporter& exporter, const Opts& opts,
                        const NotePostprocessors& postprocessors);

// The worker count asked for by the environment variable TARNWICK_WORKERS:
// a positive decimal number (digits only), at most MAX_WORKERS (larger values
// are clamped). Anything else, or no value, gives nothing.
std::optional<unsigned> worker_count_from_environment(const char* value);

// The sink of the program: each file's messages (its warnings, then the
// report of a failure the run passed over) are written to standard error as
// one message, so that files exported in parallel never interleave; the
// summary is the line "N files exported, F failed"; a dry run's plan goes to
// standard output, one path per line.
class TerminalSink final : public ExportSink {
 public:
  void file_done(std::string_view source, const std::vector<std::string>& warnings,
                 const ExportError* failure) override;
  void summary(const RunSummary& summary) override;
  void planned(const std::vector<PlannedChange>& changes) override;

  // --no-recursive-embeds was given: a nesting failure's report then leaves
  // out the hint to use it.
  bool no_recursive_embeds = false;
};

// The text TerminalSink writes for one file: its warnings in order, then the
// failure's report (its nesting hint as failure_report decides).
std::string file_messages(const std::vector<std::string>& warnings, const ExportError* failure,
                          bool no_recursive_embeds = false);

// The summary line, with its line feed.
std::string summary_line(const RunSummary& summary);

// More threads than this only exhausts the process's thread and memory
// limits; no machine exports faster with them.
inline constexpr unsigned MAX_WORKERS = 1024;

// Runs the program for `argv` (argc elements) and returns its exit status:
// 0 after the version or usage text or a successful export, 1 after a failed
// export (the report is on standard error), 2 after a usage error.
int run_command_line(int argc, char** argv);

}  // namespace tarnwick
