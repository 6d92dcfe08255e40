// The export run and the export of one file. The run lists the vault once
// on the calling thread, builds the read-only lookup index, and then hands
// every selected file to a pool of workers; the workers share the Exporter
// read-only and keep their own first failure, so no lock is needed. The
// first failure raises a stop flag that keeps workers from taking more files;
// a run that goes on past failures raises none and counts them instead. What
// a file's export has to say (warnings, a passed-over failure) goes to the
// sink in one call when the file is done. A file whose export runs out of
// memory fails like any other, named.
#include "lib/exporter.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <thread>
#include <unordered_map>

#include "lib/name_clashes.hpp"
#include "lib/prune.hpp"
#include "markdown/writer.hpp"
#include "util/destination.hpp"
#include "util/files.hpp"
#include "util/interrupt.hpp"
#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"
#include "util/work_pool.hpp"

namespace tarnwick {

struct RunCounters {
  std::atomic<std::size_t> exported{0};
  std::atomic<std::size_t> failed{0};

  RunSummary summary() const { return RunSummary{exported.load(), failed.load()}; }
};

namespace {
DiscardingSink& discarding_sink() {
  static DiscardingSink sink;
  return sink;
}
}  // namespace

Exporter::Exporter(std::string root, std::string destination)
    : root_(std::move(root)),
      destination_(std::move(destination)),
      start_at_(root_),
      sink_(&discarding_sink()) {}

Exporter::~Exporter() = default;

void Exporter::build_index() {
  if (!vault_index_) vault_index_ = std::make_unique<VaultIndex>(*vault_files_);
}

const VaultIndex& Exporter::vault_index() const {
  if (!vault_index_) invariant_stop("vault_files is not set: the vault has not been listed");
  return *vault_index_;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<struct stat> status_following_links(const std::string& path) {
  struct stat st;
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// True when the directory `inner` is `outer` itself or lies anywhere below
// it, whichever way either is spelt: the resolved form of `inner` is walked
// up to "/" and each ancestor compared with `outer` by device and inode.
bool lies_within(const std::string& inner, const struct stat& outer) {
  char* resolved = ::realpath(inner.empty() ? "." : inner.c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::string path = resolved;
  std::free(resolved);
  for (;;) {
    if (const auto st = status_following_links(path); st && same_file(*st, outer)) return true;
    if (path == "/" || path.empty()) return false;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
}

// The failure to open the source of a copy. A source that opens but is no
// regular file keeps the described form (a failed write naming the
// destination); a source that cannot be opened at all is the source's
// problem and is named as such, a dangling link most plainly.
ExportError source_open_failure(const std::string& source, const std::string& destination,
                                IoError error) {
  if (error.code == 0) return ExportError::write_error(destination, std::move(error));
  return ExportError::read_error(source, files::open_failure(source, std::move(error)));
}

// The failure of one write, told apart as export_note reports it.
ExportError write_failure(const WriteFailure& failure, const std::string& destination,
                          const std::string& mtime_destination) {
  if (failure.step == WriteStep::ModTime) {
    return ExportError::mod_time_set_error(mtime_destination, failure.error);
  }
  return ExportError::write_error(destination, failure.error);
}

}  // namespace

ExportError Exporter::clash_error(const std::string& first_source,
                                  const std::string& second_source, const std::string& target,
                                  NameRules rules) const {
  return ExportError::destination_clash(
      first_source, second_source,
      "both map to '" + paths::display(target) + "', and '" + paths::display(destination_) +
          "' does not tell apart names that differ only " +
          (rules.folds_case ? "in case or Unicode normalisation" : "in Unicode normalisation"));
}

ExportResult<RunSummary> Exporter::run() {
  // An empty argument would otherwise be reported as a missing file with no
  // name, which tells nobody what to fix.
  if (root_.empty()) {
    return unexpected(ExportError::invalid_argument("", "The source path is empty"));
  }
  if (destination_.empty()) {
    return unexpected(ExportError::invalid_argument("", "The destination path is empty"));
  }
  if (start_at_.empty()) {
    return unexpected(ExportError::invalid_argument("", "The start path (--start-at) is empty"));
  }
  if (!files::exists(root_)) return unexpected(ExportError::path_does_not_exist(root_));

  // Resolved once, for the safety checks; without it (an ancestor that
  // cannot be searched) the paths are taken as given.
  const std::optional<std::string> real_root = files::resolved_path(root_);
  std::vector<std::string> external;
  WalkSettings walk = real_root ? run_walk_settings(*real_root, external) : walk_settings_;

  const bool single_file = files::is_regular_file(root_) || files::is_regular_file(start_at_);
  // A directory export must never write into the vault it reads: refused
  // when the destination is the vault or holds it, and when the destination
  // lies inside the vault its subtree is left out of the walk, so that the
  // output of an earlier run is neither exported again nor resolvable.
  if (!single_file) {
    const auto destination = status_following_links(destination_);
    const auto source = status_following_links(root_);
    if (destination && source && S_ISDIR(destination->st_mode)) {
      if (same_file(*destination, *source)) {
        return unexpected(ExportError::destination_overlap(destination_, root_,
                                                           "the destination is the source itself"));
      }
      if (lies_within(root_, *destination)) {
        return unexpected(ExportError::destination_overlap(
            destination_, root_, "the source lies inside the destination"));
      }
      if (lies_within(destination_, *source)) {
        walk.entry_filter = [inner = walk.entry_filter,
                             excluded = *destination](const WalkEntry& entry) {
          if (entry.type == EntryType::Directory) {
            struct stat st;
            if (::lstat(std::string(entry.path).c_str(), &st) == 0 && same_file(st, excluded)) {
              return false;
            }
          }
          return !inner || inner(entry);
        };
      }
    }
  }

  auto listed = vault_contents(root_, walk);
  if (!listed) {
    WalkError failure = std::move(listed).error();
    return unexpected(
        ExportError::walk_dir_error(std::move(failure.path), std::move(failure.message)));
  }
  vault_index_.reset();
  anchors_.reset();
  vault_files_ = std::move(*listed);
  anchors_ = std::make_unique<AnchorCache>(*vault_files_, link_style_.slug_style);
  // A directory export builds the index while its first files are copied.
  if (single_file) build_index();
  if (!external.empty()) {
    std::string warning =
        "Warning: Skipped symbolic links that lead outside the vault "
        "(--follow-external-symlinks exports them)\n";
    for (const std::string& link : external) warning += "\tLink: '" + paths::display(link) + "'\n";
    warning += '\n';
    sink_->file_done(root_, {warning}, nullptr);
  }

  auto start_found = start_in_vault(real_root);
  if (!start_found) return unexpected(std::move(start_found).error());
  if (!*start_found) {
    build_index();
    warn_nothing_selected();
    RunCounters counters;
    if (keep_going_) sink_->summary(counters.summary());
    return counters.summary();
  }
  const std::string& start = **start_found;

  // Stopped while listing: nothing is written.
  if (interrupt::requested() != 0) {
    build_index();
    return RunSummary{};
  }

  if (single_file) {
    const auto name = paths::file_name(start);
    if (!name) return unexpected(ExportError::path_does_not_exist(start));
    const std::string file_name = utf8::lossy(*name);
    std::string target;
    std::string directory;
    std::string relative;
    if (files::is_directory(destination_)) {
      target = paths::join(destination_, file_name);
      directory = destination_;
      relative = file_name;
    } else {
      target = destination_;
      const auto parent = paths::parent(destination_);
      const std::string parent_path(parent ? *parent : std::string_view(destination_));
      // A bare file name is written in the working directory.
      if (!parent_path.empty() && !files::exists(parent_path)) {
        return unexpected(ExportError::path_does_not_exist(parent_path));
      }
      const auto last = paths::file_name(destination_);
      if (!last) return unexpected(ExportError::path_does_not_exist(destination_));
      directory = parent_path;
      relative = std::string(*last);
    }
    auto dir = DestinationDir::open(directory);
    if (!dir) {
      return unexpected(ExportError::file_export_error(
          start, ExportError::write_error(target, std::move(dir).error())));
    }
    // The one file written must not be the source itself: neither the file
    // the source names nor the link it may be, whether the target is that
    // file, a hard link of it or a link to it.
    if (const auto existing = dir->status_of(relative)) {
      struct stat source_link;
      const auto source_file = status_following_links(start);
      const auto existing_file = status_following_links(target);
      const bool is_link = ::lstat(start.c_str(), &source_link) == 0;
      const auto is_source = [&](const struct stat& st) {
        return (source_file && same_file(st, *source_file)) ||
               (is_link && same_file(st, source_link));
      };
      if (is_source(*existing) || (existing_file && is_source(*existing_file))) {
        return unexpected(ExportError::destination_overlap(
            target, start, "the export would overwrite its own source file"));
      }
    }
    RunCounters counters;
    auto exported = export_counted(start, target, *dir, relative, counters);
    if (!exported) return unexpected(std::move(exported).error());
    if (dry_run_) {
      std::vector<PlannedChange> changes;
      if (*exported == FileOutcome::Written) {
        changes.push_back(PlannedChange{PlannedChange::Action::Write, target});
      }
      sink_->planned(changes);
    }
    if (keep_going_) sink_->summary(counters.summary());
    return counters.summary();
  }
  // The index is there after every run that listed the vault, however the
  // export went.
  auto exported = export_directory(start);
  build_index();
  return exported;
}

WalkSettings Exporter::run_walk_settings(const std::string& real_root,
                                         std::vector<std::string>& external) const {
  WalkSettings settings = walk_settings_;
  if (follow_external_symlinks_) return settings;
  // A link is looked at only once the ignore rules and the caller's filter
  // let it pass, so an ignored link is neither listed nor warned about. A
  // link that does not resolve (dangling) stays listed, as before: it
  // leads nowhere, and its export fails naming it.
  settings.entry_filter = [&real_root, &external,
                           inner = walk_settings_.entry_filter](const WalkEntry& entry) {
    if (inner && !inner(entry)) return false;
    if (entry.type != EntryType::Symlink) return true;
    const auto target = files::resolved_path(std::string(entry.path));
    if (!target || paths::starts_with(*target, real_root)) return true;
    external.emplace_back(entry.path);
    return false;
  };
  return settings;
}

ExportResult<std::optional<std::string>> Exporter::start_in_vault(
    const std::optional<std::string>& real_root) const {
  // The default start path is the root itself, in its own spelling.
  if (start_at_ == root_ || !real_root) return std::optional<std::string>(start_at_);
  const std::optional<std::string> real_start = files::resolved_path(start_at_);
  if (!real_start) return std::optional<std::string>();  // missing: selects nothing
  // A linked file keeps its own name (it is exported under it), so only the
  // directory it stands in is resolved; the link's target must lie inside
  // the vault too, unless external links are followed.
  std::string place = *real_start;
  const auto name = paths::file_name(start_at_);
  if (name && files::is_symlink(start_at_) && !files::is_directory(start_at_)) {
    const auto parent = paths::parent(start_at_);
    const auto real_parent = files::resolved_path(std::string(parent ? *parent : ""));
    if (!real_parent) return std::optional<std::string>();
    place = paths::join(*real_parent, *name);
  }
  const bool inside = paths::starts_with(place, *real_root) &&
                      (follow_external_symlinks_ || paths::starts_with(*real_start, *real_root));
  if (!inside) {
    return unexpected(ExportError::invalid_argument(
        start_at_, "The start path '" + paths::display(start_at_) +
                       "' is not inside the vault '" + paths::display(root_) + "'"));
  }
  const auto below = paths::strip_prefix(place, *real_root);
  if (!below) invariant_stop("a start path inside the vault should have a place below its root");
  return std::optional<std::string>(below->empty() ? root_ : paths::join(root_, *below));
}

void Exporter::warn_nothing_selected() const {
  sink_->file_done(start_at_,
                   {"Warning: The start path selects no file to export\n\tStart path: '" +
                    paths::display(start_at_) + "'\n\n"},
                   nullptr);
}

namespace {

bool is_note(std::string_view path) {
  const auto ext = paths::extension(path);
  return ext && *ext == "md";
}

// Limit: the most files of one directory in one batch, so that a large
// directory is shared by several workers instead of holding one of them
// long after the others are done.
constexpr std::size_t BATCH_FILES = 64;

// The jobs in the batches the workers take, batch after batch. A batch
// holds files of one destination directory, so that its worker writes them
// one after another into the directory it keeps open, and workers running
// side by side create their files in different directories (files created
// in one directory from several threads at once queue on its lock). The
// batches of a directory cut into several are spread apart in the order.
// One worker takes every job in list order. `take` picks the jobs.
struct Batches {
  std::vector<std::size_t> jobs;    // job indexes, batch after batch
  std::vector<std::size_t> starts;  // where each batch starts in `jobs`, and the end
};

template <class Job, class Take>
Batches batches_by_directory(const std::vector<Job>& jobs, unsigned workers, Take take) {
  Batches out;
  if (workers <= 1) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (!take(jobs[i])) continue;
      if (out.jobs.size() % BATCH_FILES == 0) out.starts.push_back(out.jobs.size());
      out.jobs.push_back(i);
    }
    out.starts.push_back(out.jobs.size());
    return out;
  }
  // The jobs of each directory, in list order.
  std::unordered_map<std::string_view, std::size_t> group_of;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!take(jobs[i])) continue;
    const std::string_view relative = jobs[i].relative;
    const std::size_t slash = relative.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const auto [it, added] = group_of.try_emplace(parent, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  // Round r takes batch r of every directory that has one; a directory that
  // runs out leaves the rounds, so the whole takes time in proportion to the
  // jobs.
  std::vector<std::size_t> active(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) active[g] = g;
  for (std::size_t round = 0; !active.empty(); ++round) {
    std::size_t kept = 0;
    for (const std::size_t g : active) {
      const std::vector<std::size_t>& group = groups[g];
      const std::size_t first = round * BATCH_FILES;
      const std::size_t last = std::min(group.size(), first + BATCH_FILES);
      out.starts.push_back(out.jobs.size());
      out.jobs.insert(out.jobs.end(), group.begin() + static_cast<std::ptrdiff_t>(first),
                      group.begin() + static_cast<std::ptrdiff_t>(last));
      if (last < group.size()) active[kept++] = g;
    }
    active.resize(kept);
  }
  out.starts.push_back(out.jobs.size());
  return out;
}

}  // namespace

ExportResult<RunSummary> Exporter::export_directory(const std::string& start) {
  if (!files::exists(destination_)) {
    return unexpected(ExportError::path_does_not_exist(destination_));
  }
  if (!vault_files_) invariant_stop("vault_files is not set: the vault has not been listed");

  // The previous run's manifest is read first: a broken one stops the run
  // before anything is written.
  std::vector<std::string> previous;
  if (prune_) {
    auto manifest = read_manifest(destination_);
    if (!manifest) return unexpected(std::move(manifest).error());
    previous = std::move(*manifest);
  }

  // A job's place below the start is the end of its source path, unless
  // the path spells it otherwise (a repeated "/"); the destination path is
  // made when the job is taken. A large vault keeps no second and third
  // copy of every path.
  struct Job {
    const std::string* source;
    std::string_view relative;
  };
  std::vector<Job> jobs;
  std::vector<std::unique_ptr<std::string>> respelt;  // relatives that are no suffix
  jobs.reserve(vault_files_->size());
  // The start followed by "/": a file spelt with it and then plain parts
  // lies below the start, and those parts are its place there.
  const std::string start_slash = start.ends_with('/') ? start : start + "/";
  const bool plain_start = paths::has_plain_parts(start_slash.substr(0, start_slash.size() - 1));
  for (const std::string& file : *vault_files_) {
    if (plain_start && file.size() > start_slash.size() && file.starts_with(start_slash)) {
      const std::string_view rest = std::string_view(file).substr(start_slash.size());
      if (paths::has_plain_parts(rest) && !paths::is_absolute(rest)) {
        jobs.push_back(Job{&file, rest});
        continue;
      }
    }
    auto relative = paths::strip_prefix(file, start);
    if (!relative) continue;
    std::string_view place = *relative;
    if (file.size() > relative->size() && std::string_view(file).ends_with(*relative) &&
        file[file.size() - relative->size() - 1] == '/') {
      place = std::string_view(file).substr(file.size() - relative->size());
    } else {
      respelt.push_back(std::make_unique<std::string>(std::move(*relative)));
      place = *respelt.back();
    }
    jobs.push_back(Job{&file, place});
  }
  const auto target_of = [this](const Job& job) { return paths::join(destination_, job.relative); };
  RunCounters counters;
  if (jobs.empty()) {
    // Only a start path the user chose can be wrong; an empty vault is not.
    if (start_at_ != root_) warn_nothing_selected();
    // A pruning run goes on: everything it wrote before is stale now.
    if (!prune_ && !dry_run_) {
      if (keep_going_) sink_->summary(counters.summary());
      return counters.summary();
    }
    return finish_directory(std::move(previous), {}, {}, counters);
  }

  auto dir = DestinationDir::open(destination_);
  if (!dir) {
    return unexpected(ExportError::file_export_error(
        *jobs.front().source,
        ExportError::write_error(target_of(jobs.front()), std::move(dir).error())));
  }

  // The destination paths of files passed over for a name clash.
  std::vector<std::string> clashed;
  // Before any worker starts: two files that the destination's file system
  // would store as one. A run that stops at the first failure stops here;
  // one that goes on exports neither file of each pair and reports both.
  if (jobs.size() > 1) {
    const NameRules rules =
        destination_name_rules_ ? *destination_name_rules_ : dir->probe_name_rules();
    if (rules.folds_case || rules.normalises) {
      std::vector<std::string_view> relatives;
      relatives.reserve(jobs.size());
      for (const Job& job : jobs) relatives.emplace_back(job.relative);
      const std::vector<NameClash> clashes = find_name_clashes(relatives, rules);
      if (!clashes.empty() && !keep_going_) {
        const Job& first = jobs[clashes.front().first];
        const Job& second = jobs[clashes.front().second];
        return unexpected(clash_error(*first.source, *second.source, target_of(second), rules));
      }
      std::vector<bool> clashing(jobs.size(), false);
      for (const NameClash& clash : clashes) {
        const ExportError error = clash_error(*jobs[clash.first].source,
                                              *jobs[clash.second].source,
                                              target_of(jobs[clash.second]), rules);
        for (const std::size_t i : {clash.first, clash.second}) {
          if (clashing[i]) continue;
          clashing[i] = true;
          counters.failed.fetch_add(1, std::memory_order_relaxed);
          sink_->file_done(*jobs[i].source, {}, &error);
          clashed.emplace_back(jobs[i].relative);
        }
      }
      if (!clashes.empty()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < jobs.size(); ++i) {
          if (!clashing[i]) jobs[kept++] = std::move(jobs[i]);
        }
        jobs.resize(kept);
      }
    }
  }

  const unsigned workers =
      worker_count_ != 0 ? worker_count_ : std::thread::hardware_concurrency();
  // One slot per worker: each worker records only its own first failure.
  std::vector<std::optional<ExportError>> failures(workers == 0 ? 1 : workers);
  const DestinationDir& destination = *dir;
  // What became of each job, written by the job's own worker only.
  std::vector<FileOutcome> outcomes(jobs.size(), FileOutcome::Skipped);
  // Raised by the first failure the run stops at, so that no worker starts
  // another file, not even one of the batch it is in.
  std::atomic<bool> stopping{false};
  const auto run_batch = [&](const Batches& batches, std::size_t b, unsigned self) {
    for (std::size_t k = batches.starts[b]; k < batches.starts[b + 1]; ++k) {
      // Asked to stop: take no further file.
      if (interrupt::requested() != 0 || stopping.load(std::memory_order_relaxed)) return false;
      const std::size_t i = batches.jobs[k];
      auto exported = export_counted(*jobs[i].source, target_of(jobs[i]), destination,
                                     jobs[i].relative, counters);
      if (!exported) {
        failures[self] = std::move(exported).error();
        stopping.store(true, std::memory_order_relaxed);
        return false;
      }
      outcomes[i] = *exported;
    }
    return true;
  };
  const auto all = [](const Job&) { return true; };
  if (workers <= 1) {
    build_index();
    const Batches batches = batches_by_directory(jobs, workers, all);
    for_each_parallel(batches.starts.size() - 1, workers,
                      [&](std::size_t b, unsigned self) { return run_batch(batches, b, self); });
  } else {
    // The files that are not notes need no index: they are copied while one
    // worker builds it (on a large vault the build is the longest serial
    // step), and the notes follow.
    const Batches copies = batches_by_directory(
        jobs, workers, [](const Job& job) { return !is_note(*job.source); });
    for_each_parallel(copies.starts.size(), workers, [&](std::size_t b, unsigned self) {
      if (b == 0) {
        build_index();
        return true;
      }
      return run_batch(copies, b - 1, self);
    });
    build_index();
    if (!stopping.load(std::memory_order_relaxed) && interrupt::requested() == 0) {
      const Batches notes = batches_by_directory(
          jobs, workers, [](const Job& job) { return is_note(*job.source); });
      for_each_parallel(notes.starts.size() - 1, workers,
                        [&](std::size_t b, unsigned self) { return run_batch(notes, b, self); });
    }
  }
  for (auto& failure : failures) {
    if (failure) return unexpected(std::move(*failure));
  }
  // A stopped run has no summary and removes nothing: the stop is what gets
  // reported.
  if (interrupt::requested() != 0) return counters.summary();

  // What was written and what failed matter only to a pruning or dry run.
  std::vector<std::pair<std::string, std::string>> written;  // relative, target
  std::vector<std::string> failed = std::move(clashed);
  if (prune_ || dry_run_) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (outcomes[i] == FileOutcome::Written) {
        written.emplace_back(std::string(jobs[i].relative), target_of(jobs[i]));
      } else if (outcomes[i] == FileOutcome::Failed) {
        failed.emplace_back(jobs[i].relative);
      }
    }
  }
  return finish_directory(std::move(previous), std::move(written), std::move(failed), counters);
}

ExportResult<RunSummary> Exporter::finish_directory(
    std::vector<std::string> previous, std::vector<std::pair<std::string, std::string>> written,
    std::vector<std::string> failed, const RunCounters& counters) const {
  if (prune_ || dry_run_) {
    // Written now, or (a failure passed over) written before and kept.
    std::vector<std::string> kept;
    std::vector<PlannedChange> changes;
    for (auto& [relative, target] : written) {
      kept.push_back(relative);
      changes.push_back(PlannedChange{PlannedChange::Action::Write, std::move(target)});
    }
    for (std::string& relative : failed) {
      if (std::find(previous.begin(), previous.end(), relative) != previous.end()) {
        kept.push_back(std::move(relative));
      }
    }
    const std::vector<std::string> stale =
        prune_ ? stale_files(destination_, previous, kept) : std::vector<std::string>{};
    if (dry_run_) {
      for (const std::string& relative : stale) {
        changes.push_back(
            PlannedChange{PlannedChange::Action::Remove, paths::join(destination_, relative)});
      }
      sink_->planned(changes);
    } else {
      RemovalOutcome removal = remove_stale(destination_, stale);
      // A file that could not be removed stays listed, for the next run.
      for (std::string& relative : removal.not_removed) kept.push_back(std::move(relative));
      auto manifest = write_manifest(destination_, kept);
      if (!manifest) return unexpected(std::move(manifest).error());
      if (removal.first_failure) return unexpected(std::move(*removal.first_failure));
    }
  }
  if (keep_going_) sink_->summary(counters.summary());
  return counters.summary();
}

ExportResult<Exporter::FileOutcome> Exporter::export_counted(const std::string& source,
                                                             const std::string& destination,
                                                             const DestinationDir& dir,
                                                             std::string_view relative,
                                                             RunCounters& counters) const {
  std::vector<std::string> warnings;
  auto exported = export_file_guarded(source, destination, dir, relative, warnings);
  // A file that failed because the run was asked to stop is neither counted
  // nor reported: the stop is reported once, by the caller of the run.
  if (!exported && interrupt::requested() != 0) return unexpected(std::move(exported).error());
  if (exported && *exported) counters.exported.fetch_add(1, std::memory_order_relaxed);
  if (!exported) counters.failed.fetch_add(1, std::memory_order_relaxed);
  // A failure the run passes over is reported here, with the file's
  // warnings; one the run stops at is returned and reported by the caller.
  const ExportError* reported = !exported && keep_going_ ? &exported.error() : nullptr;
  if (!warnings.empty() || reported != nullptr) sink_->file_done(source, warnings, reported);
  if (!exported && !keep_going_) return unexpected(std::move(exported).error());
  if (!exported) return FileOutcome::Failed;
  return *exported ? FileOutcome::Written : FileOutcome::Skipped;
}

ExportResult<bool> Exporter::export_file_guarded(const std::string& source,
                                                 const std::string& destination,
                                                 const DestinationDir& dir,
                                                 std::string_view relative,
                                                 std::vector<std::string>& warnings) const {
  try {
    return export_file(source, destination, dir, relative, warnings);
  } catch (const std::bad_alloc&) {
    // A note too large for the memory left fails alone, named like any
    // other failed file; whatever it had allocated is free again here.
    return unexpected(ExportError::file_export_error(source, ExportError::out_of_memory()));
  }
}

namespace {

// The source's modification time for the written file, checked.
ExportResult<files::FileTime> checked_mtime(const std::string& source,
                                            Result<files::FileTime, IoError> time) {
  if (!time) return unexpected(ExportError::mod_time_read_error(source, std::move(time).error()));
  if (time->nanoseconds < 0 || time->nanoseconds > 999999999) {
    return unexpected(ExportError::mod_time_read_error(
        source, IoError::custom(std::string(INVALID_TIMESTAMP))));
  }
  return *time;
}

files::FileTime mtime_of(const struct stat& st) {
#if defined(__APPLE__)
  return files::FileTime{static_cast<long long>(st.st_mtimespec.tv_sec), st.st_mtimespec.tv_nsec};
#else
  return files::FileTime{static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
#endif
}

}  // namespace

ExportResult<void> Exporter::export_note(const std::string& source, const std::string& destination,
                                         const DestinationDir& dir,
                                         std::string_view relative) const {
  std::vector<std::string> warnings;
  auto exported = export_file(source, destination, dir, relative, warnings);
  if (!warnings.empty()) sink_->file_done(source, warnings, nullptr);
  if (!exported) return unexpected(std::move(exported).error());
  return {};
}

ExportResult<bool> Exporter::export_file(const std::string& source,
                                         const std::string& destination,
                                         const DestinationDir& dir, std::string_view relative,
                                         std::vector<std::string>& warnings) const {
  const auto wrap = [&source](ExportError error) {
    return unexpected(ExportError::file_export_error(source, std::move(error)));
  };
  if (is_note(source)) {
    auto converted = convert_and_write(source, destination, dir, relative, warnings);
    if (!converted) return wrap(std::move(converted).error());
    return *converted;
  }
  auto opened = files::open_regular_file(source);
  if (!opened) return wrap(source_open_failure(source, destination, std::move(opened).error()));
  WriteOptions options;
  options.mode = dir.file_mode(opened->status.st_mode);
  if (preserve_mtime_) {
    auto time = checked_mtime(source, mtime_of(opened->status));
    if (!time) {
      ::close(opened->fd);
      return wrap(std::move(time).error());
    }
    options.mtime = *time;
  }
  if (dry_run_) {
    // The source has been checked as the copy would check it.
    ::close(opened->fd);
    return true;
  }
  auto copied = dir.copy(relative, opened->fd, options);
  ::close(opened->fd);
  if (!copied) return wrap(write_failure(copied.error(), destination, destination));
  return true;
}

ExportResult<bool> Exporter::convert_and_write(const std::string& source,
                                               const std::string& destination,
                                               const DestinationDir& dir,
                                               std::string_view relative,
                                               std::vector<std::string>& warnings) const {
  Context context(source, destination);
  context.warnings = &warnings;
  auto converted = parse_tarnwick_note(source, context);
  if (!converted) return unexpected(std::move(converted).error());
  context.frontmatter = std::move(converted->frontmatter);
  MdEventList& events = converted->events;

  // A skipped note writes no file, so there is no time to set either.
  if (run_postprocessors(note_postprocessors_, context, events) == PostprocessOutcome::SkipNote) {
    return false;
  }

  // A postprocessor may have moved the note; it still goes below the
  // destination directory, never elsewhere.
  std::string moved;
  if (context.destination != destination) {
    auto below = paths::strip_prefix(context.destination, dir.path());
    if (!below) {
      return unexpected(ExportError::write_error(
          context.destination, IoError::custom("the note was moved outside the destination '" +
                                               paths::display(dir.path()) + "'")));
    }
    moved = std::move(*below);
    relative = moved;
  }

  // Everything is made before anything is written, so that a note the writer
  // rejects or whose frontmatter cannot be encoded leaves no file behind.
  auto body = render_markdown(events, WRITER_STYLE);
  if (!body) {
    return unexpected(ExportError::write_error(
        context.destination,
        IoError::custom("the converted note cannot be written as Markdown: " +
                        body.error().message)));
  }
  std::string output;
  if (should_write_frontmatter(frontmatter_strategy_, context.frontmatter)) {
    auto text = frontmatter_to_str(context.frontmatter);
    if (!text) return unexpected(ExportError::frontmatter_encode_error(source, text.error().message));
    output.reserve(text->size() + body->size() + 2);
    output += *text;
    output += '\n';
    output += *body;
  } else {
    output = std::move(*body);
  }
  output += '\n';

  WriteOptions options;
  const auto status = status_following_links(source);
  if (!status) return unexpected(ExportError::read_error(source, IoError::from_errno(errno)));
  options.mode = dir.file_mode(status->st_mode);
  if (preserve_mtime_) {
    auto time = checked_mtime(source, mtime_of(*status));
    if (!time) return unexpected(std::move(time).error());
    options.mtime = *time;
  }
  if (dry_run_) return true;
  auto wrote = dir.write(relative, output, options);
  if (!wrote) return unexpected(write_failure(wrote.error(), context.destination, destination));
  return true;
}

MdEventList Exporter::make_link_to_file(const TarnwickNoteReference& reference,
                                        const Context& context) const {
  return make_link_events(reference, context, vault_index(), link_style_, anchors_.get());
}

}  // namespace tarnwick
