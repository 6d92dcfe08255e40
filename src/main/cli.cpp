// The program entry runs strictly in order: the version pre-scan (which wins
// over everything, malformed command lines included), the parse, the help
// answer, and only then the Exporter. Everything it prints goes to standard
// error except the version text.
#include "main/cli.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "main/report.hpp"
#include "main/usage.hpp"
#include "util/diagnostics.hpp"
#include "util/interrupt.hpp"
#include "util/utf8.hpp"

namespace tarnwick {

NotePostprocessors make_note_postprocessors(const Opts& opts) {
  return NotePostprocessors{harden_line_breaks(), filter_by_tags(opts.skip_tags, opts.only_tags),
                            filter_by_tags(opts.skip_tags, {})};
}

void configure_exporter(Exporter& exporter, const Opts& opts,
                        const NotePostprocessors& postprocessors) {
  if (opts.start_at) exporter.set_start_at(*opts.start_at);
  exporter.set_frontmatter_strategy(opts.frontmatter_strategy);
  WalkSettings walk;
  walk.entry_filter = nullptr;
  walk.ignore_file_name = opts.ignore_file;
  walk.skip_hidden = !opts.hidden;
  walk.use_git_ignore = !opts.no_git;
  exporter.set_walk_settings(std::move(walk));
  exporter.set_embed_recursively(!opts.no_recursive_embeds);
  exporter.set_preserve_mtime(opts.preserve_mtime);
  exporter.set_follow_external_symlinks(opts.follow_external_symlinks);
  exporter.set_keep_going(opts.keep_going);
  exporter.set_strip_comments(opts.strip_comments);
  exporter.set_prune(opts.prune);
  exporter.set_dry_run(opts.dry_run);
  LinkStyle links;
  links.note_extension = opts.link_extension;
  links.slug_style = opts.slug_style;
  exporter.set_link_style(std::move(links));
  if (opts.hard_linebreaks) exporter.add_note_postprocessor(postprocessors.harden_line_breaks);
  exporter.add_note_postprocessor(postprocessors.filter_by_tags);
  if (!opts.skip_tags.empty()) {
    exporter.add_embed_postprocessor(postprocessors.skip_embedded_by_tags);
  }
}

std::string file_messages(const std::vector<std::string>& warnings, const ExportError* failure,
                          bool no_recursive_embeds) {
  std::string text;
  for (const std::string& warning : warnings) text += warning;
  if (failure != nullptr) text += failure_report(*failure, no_recursive_embeds);
  return text;
}

std::string summary_line(const RunSummary& summary) {
  return std::to_string(summary.exported) + " files exported, " +
         std::to_string(summary.failed) + " failed\n";
}

void TerminalSink::file_done(std::string_view, const std::vector<std::string>& warnings,
                             const ExportError* failure) {
  write_stderr(file_messages(warnings, failure, no_recursive_embeds));
}

void TerminalSink::summary(const RunSummary& summary) { write_stderr(summary_line(summary)); }

void TerminalSink::planned(const std::vector<PlannedChange>& changes) {
  std::string text;
  for (const PlannedChange& change : changes) {
    if (change.action == PlannedChange::Action::Remove) text += "remove ";
    text += utf8::printable(change.path);
    text += '\n';
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

namespace {

// The first SIGINT or SIGTERM asks the export to stop: the writers remove the
// files they have in flight and give up, and the run returns. A second one
// ends the program at once.
extern "C" void on_stop_signal(int signal_number) {
  if (interrupt::requested() != 0) ::_exit(128 + signal_number);
  interrupt::request(signal_number);
}

// Handles SIGINT and SIGTERM for the lifetime of the object, except a signal
// the program was started with ignored (as a shell does for background jobs),
// which stays ignored.
class StopSignals {
 public:
  StopSignals() {
    for (std::size_t i = 0; i < 2; ++i) {
      struct sigaction action {};
      action.sa_handler = on_stop_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      installed_[i] = ::sigaction(SIGNALS[i], nullptr, &previous_[i]) == 0 &&
                      previous_[i].sa_handler != SIG_IGN &&
                      ::sigaction(SIGNALS[i], &action, nullptr) == 0;
    }
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < 2; ++i) {
      if (installed_[i]) ::sigaction(SIGNALS[i], &previous_[i], nullptr);
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static constexpr int SIGNALS[2] = {SIGINT, SIGTERM};
  struct sigaction previous_[2] {};
  bool installed_[2] = {false, false};
};

}  // namespace

std::optional<unsigned> worker_count_from_environment(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  unsigned count = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    // Saturate instead of overflowing: anything past the cap is the cap.
    count = count >= MAX_WORKERS ? MAX_WORKERS : count * 10 + static_cast<unsigned>(*p - '0');
  }
  if (count == 0) return std::nullopt;
  return count > MAX_WORKERS ? MAX_WORKERS : count;
}

namespace {

int run_unguarded(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) {
    // Every message starts with the program name; without one there is
    // nothing to answer but this.
    write_stderr("tarnwick-export: no program name in the argument vector\n");
    return 2;
  }
  const std::vector<std::string_view> args(argv, argv + argc);
  const std::string_view program = args.front();

  if (is_version_request(args)) {
    std::fwrite(VERSION_TEXT.data(), 1, VERSION_TEXT.size(), stdout);
    std::fflush(stdout);
    return 0;
  }

  Result<Opts, UsageError> parsed = parse_options(std::span(args).subspan(1));
  if (!parsed) {
    // The message quotes the argument it is about; shown printable, like
    // every path in a message.
    write_stderr(std::string(program) + ": " + utf8::printable(parsed.error().message) + "\n");
    return 2;
  }
  const Opts& opts = *parsed;
  if (opts.help) {
    write_stderr(usage_text(program));
    return 0;
  }

  // Both postprocessors live in this frame until run() has returned.
  const NotePostprocessors postprocessors = make_note_postprocessors(opts);
  Exporter exporter(*opts.source, *opts.destination);
  configure_exporter(exporter, opts, postprocessors);
  if (const std::optional<unsigned> workers =
          worker_count_from_environment(std::getenv("TARNWICK_WORKERS"))) {
    exporter.set_worker_count(*workers);
  }
  TerminalSink sink;
  sink.no_recursive_embeds = opts.no_recursive_embeds;
  exporter.set_sink(sink);
  const StopSignals stop_signals;
  ExportResult<RunSummary> result = exporter.run();
  // A run that was asked to stop reports that alone: whatever failed on the
  // way failed because of it.
  if (const int signal_number = interrupt::requested()) {
    write_stderr(std::string(program) + ": the export was interrupted by " +
                 (signal_number == SIGINT ? "SIGINT" : "SIGTERM") + "\n");
    return 128 + signal_number;
  }
  if (!result) return report_failure(result.error(), opts.no_recursive_embeds);
  return result->failed == 0 ? 0 : 1;
}

}  // namespace

int run_command_line(int argc, char** argv) {
  // Failures are values everywhere below; what can still arrive here is the
  // library's own: memory that ran out outside the export of one file (the
  // walk, the lookup index), or a fault nothing foresaw. Each ends as a
  // report and exit status 1, never as an abort.
  try {
    return run_unguarded(argc, argv);
  } catch (const std::bad_alloc&) {
    return report_exception("out of memory");
  } catch (const std::exception& e) {
    return report_exception(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return report_exception("unexpected failure");
  }
}

}  // namespace tarnwick
