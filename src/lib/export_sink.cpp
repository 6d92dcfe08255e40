/*
 * Collects what worker threads report under one mutex and hands out copies taken under the same
 * lock. Nothing here clears the lists, so a sink used for several runs holds the messages of them
 * all. The getters may be called while workers still report; they then see what has arrived so
 * far.
 */
#include "lib/export_sink.hpp"

#include <algorithm>

namespace tarnwick {

void CollectingSink::file_done(std::string_view source, const std::vector<std::string>& warnings,
                               const ExportError* failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++file_calls_;
  warnings_.insert(warnings_.end(), warnings.begin(), warnings.end());
  // Source and error are both copied, since the view and the pointer refer to the caller's data,
  // which may be gone once the call returns.
  if (failure != nullptr) failures_.push_back(Failure{std::string(source), *failure});
}

void CollectingSink::summary(const RunSummary& summary) {
  std::lock_guard<std::mutex> lock(mutex_);
  summaries_.push_back(summary);
}

void CollectingSink::planned(const std::vector<PlannedChange>& changes) {
  std::lock_guard<std::mutex> lock(mutex_);
  changes_.insert(changes_.end(), changes.begin(), changes.end());
}

std::vector<std::string> CollectingSink::warnings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sorting a copy leaves the stored warnings in arrival order.
  std::vector<std::string> sorted = warnings_;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

std::vector<CollectingSink::Failure> CollectingSink::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Failure> sorted = failures_;
  std::sort(sorted.begin(), sorted.end(),
            [](const Failure& a, const Failure& b) { return a.source < b.source; });
  return sorted;
}

std::size_t CollectingSink::file_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_calls_;
}

std::vector<RunSummary> CollectingSink::summaries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return summaries_;
}

std::vector<PlannedChange> CollectingSink::changes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

}  // namespace tarnwick
