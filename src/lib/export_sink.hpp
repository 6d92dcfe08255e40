// What an export has to say besides its result. Worker threads never print:
// each export of one file gathers its warnings (references and embeds that
// resolve to nothing) and, when the run goes on past failures, its failure,
// and hands them to the run's sink in one call once the file is done. The
// caller decides what reaches a terminal: the program writes each call to
// standard error as one message, tests collect them and look at them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/export_error.hpp"

namespace tarnwick {

// What a dry run would do to one destination path.
struct PlannedChange {
  enum class Action { Write, Remove };
  Action action;
  std::string path;

  bool operator==(const PlannedChange&) const = default;
};

// The counts of a run that went on past failures.
struct RunSummary {
  std::size_t exported = 0;  // files written or copied
  std::size_t failed = 0;    // files whose export failed

  bool operator==(const RunSummary&) const = default;
};

class ExportSink {
 public:
  virtual ~ExportSink() = default;

  // The messages of one exported file, once its export is over: its warnings
  // in the order they arose (each a whole message ending with an empty line)
  // and, only when the run goes on past failures, its failure (else null).
  // Called only when there is something to say, at most once per file, and
  // from several worker threads at the same time.
  virtual void file_done(std::string_view source, const std::vector<std::string>& warnings,
                         const ExportError* failure) = 0;

  // Once, at the end of a run that went on past failures, before it returns.
  virtual void summary(const RunSummary& summary) = 0;

  // Once, at the end of a dry run: every change the run would have made, in
  // a fixed order (the writes in vault order, then the removals sorted).
  virtual void planned(const std::vector<PlannedChange>& changes) = 0;
};

// The sink of an Exporter nobody gave one: it drops everything.
class DiscardingSink final : public ExportSink {
 public:
  void file_done(std::string_view, const std::vector<std::string>&,
                 const ExportError*) override {}
  void summary(const RunSummary&) override {}
  void planned(const std::vector<PlannedChange>&) override {}
};

// A sink that keeps everything it is given, for callers that look at the
// messages afterwards. Safe to call from several threads at once.
class CollectingSink final : public ExportSink {
 public:
  struct Failure {
    std::string source;
    ExportError error;
  };

  void file_done(std::string_view source, const std::vector<std::string>& warnings,
                 const ExportError* failure) override;
  void summary(const RunSummary& summary) override;
  void planned(const std::vector<PlannedChange>& changes) override;

  // Every warning received, sorted: files are exported in parallel, so
  // their messages arrive in no fixed order.
  std::vector<std::string> warnings() const;
  // The failures received, sorted by source path.
  std::vector<Failure> failures() const;
  // How many times file_done was called.
  std::size_t file_calls() const;
  std::vector<RunSummary> summaries() const;
  std::vector<PlannedChange> changes() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> warnings_;
  std::vector<Failure> failures_;
  std::size_t file_calls_ = 0;
  std::vector<RunSummary> summaries_;
  std::vector<PlannedChange> changes_;
};

}  // namespace tarnwick
