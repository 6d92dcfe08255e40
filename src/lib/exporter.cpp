// The export run and the export of one file. The run lists the vault once
// on the calling thread, builds the read-only lookup index, and then hands
// every selected file to a pool of workers; the workers share the Exporter
// read-only and keep their own first failure, so no lock is needed. The
// first failure raises a stop flag that keeps workers from taking more files;
// a run that goes on past failures raises none and counts them instead. What
// a file's export has to say (warnings, a passed-over failure) goes to the
// sink in one call when the file is done.
// A file whose export runs out of memory fails like any other, named.
#include "lib/exporter.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "lib/prune.hpp"
#include "markdown/writer.hpp"
#include "util/files.hpp"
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

const VaultIndex& Exporter::vault_index() const {
  if (!vault_index_) invariant_stop("vault_files is not set: the vault has not been listed");
  return *vault_index_;
}

ExportResult<RunSummary> Exporter::run() {
  // An empty argument would otherwise be reported as a missing file with no
  // name, which tells nobody what to fix.
  if (root_.empty()) return unexpected(ExportError::invalid_argument("", "The source path is empty"));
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
  auto listed = vault_contents(
      root_, real_root ? run_walk_settings(*real_root, external) : walk_settings_);
  if (!listed) return unexpected(std::move(listed).error());
  vault_index_.reset();
  vault_files_ = std::move(*listed);
  drop_manifest(*vault_files_);
  vault_index_ = std::make_unique<VaultIndex>(*vault_files_);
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
    warn_nothing_selected();
    RunCounters counters;
    if (keep_going_) sink_->summary(counters.summary());
    return counters.summary();
  }
  const std::string& start = **start_found;

  if (files::is_regular_file(root_) || files::is_regular_file(start)) {
    const auto name = paths::file_name(start);
    if (!name) return unexpected(ExportError::path_does_not_exist(start));
    const std::string file_name = utf8::lossy(*name);
    std::string target;
    if (files::is_directory(destination_)) {
      target = paths::join(destination_, file_name);
    } else {
      target = destination_;
      const auto parent = paths::parent(destination_);
      const std::string parent_path(parent ? *parent : std::string_view(destination_));
      // A bare file name is written in the working directory.
      if (!parent_path.empty() && !files::exists(parent_path)) {
        return unexpected(ExportError::path_does_not_exist(parent_path));
      }
    }
    RunCounters counters;
    auto exported = export_counted(start, target, counters);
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
  return export_directory(start);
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

  struct Job {
    const std::string* source;
    std::string relative;
    std::string target;
  };
  std::vector<Job> jobs;
  for (const std::string& file : *vault_files_) {
    if (!paths::starts_with(file, start)) continue;
    auto relative = paths::strip_prefix(file, start);
    if (!relative) invariant_stop("file should always be nested under root");
    std::string target = paths::join(destination_, *relative);
    jobs.push_back(Job{&file, std::move(*relative), std::move(target)});
  }
  RunCounters counters;
  // What became of each job, written by the job's own worker only.
  std::vector<FileOutcome> outcomes(jobs.size(), FileOutcome::Skipped);
  // Only a start path the user chose can be wrong; an empty vault is not.
  // A pruning run goes on: everything it wrote before is stale now.
  if (jobs.empty() && start_at_ != root_) warn_nothing_selected();

  const unsigned workers =
      worker_count_ != 0 ? worker_count_ : std::thread::hardware_concurrency();
  // One slot per worker: each worker records only its own first failure.
  std::vector<std::optional<ExportError>> failures(workers == 0 ? 1 : workers);
  for_each_parallel(jobs.size(), workers, [&](std::size_t i, unsigned self) {
    auto exported = export_counted(*jobs[i].source, jobs[i].target, counters);
    if (exported) {
      outcomes[i] = *exported;
      return true;
    }
    failures[self] = std::move(exported).error();
    return false;
  });
  for (auto& failure : failures) {
    if (failure) return unexpected(std::move(*failure));
  }

  if (prune_ || dry_run_) {
    // Written now, or (a failure passed over) written before and kept.
    std::vector<std::string> kept;
    std::vector<PlannedChange> changes;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (outcomes[i] == FileOutcome::Written) {
        kept.push_back(jobs[i].relative);
        changes.push_back(PlannedChange{PlannedChange::Action::Write, jobs[i].target});
      } else if (outcomes[i] == FileOutcome::Failed &&
                 std::find(previous.begin(), previous.end(), jobs[i].relative) != previous.end()) {
        kept.push_back(jobs[i].relative);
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
      auto written = write_manifest(destination_, kept);
      if (!written) return unexpected(std::move(written).error());
      if (removal.first_failure) return unexpected(std::move(*removal.first_failure));
    }
  }
  if (keep_going_) sink_->summary(counters.summary());
  return counters.summary();
}

void Exporter::drop_manifest(std::vector<std::string>& files) const {
  const auto destination_id = files::file_id(destination_);
  if (!destination_id) return;
  std::erase_if(files, [&](const std::string& file) {
    const auto name = paths::file_name(file);
    if (!name || *name != MANIFEST_NAME) return false;
    const auto parent = paths::parent(file);
    return files::file_id(parent && !parent->empty() ? std::string(*parent) : std::string(".")) ==
           destination_id;
  });
}

ExportResult<Exporter::FileOutcome> Exporter::export_counted(const std::string& source,
                                                   const std::string& destination,
                                                   RunCounters& counters) const {
  std::vector<std::string> warnings;
  auto exported = export_file_guarded(source, destination, warnings);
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
                                                 std::vector<std::string>& warnings) const {
  try {
    return export_file(source, destination, warnings);
  } catch (const std::bad_alloc&) {
    // A note too large for the memory left fails alone, named like any
    // other failed file; whatever it had allocated is free again here.
    return unexpected(ExportError::file_export_error(source, ExportError::out_of_memory()));
  }
}

namespace {

bool is_note(std::string_view path) {
  const auto ext = paths::extension(path);
  return ext && *ext == "md";
}

// Creates `path` for writing; when a directory on the way is missing, creates
// the parent directories and tries once more.
Result<int, ExportError> create_with_parents(const std::string& path) {
  auto fd = files::create_file(path);
  if (fd) return *fd;
  if (fd.error().is_not_found()) {
    const auto parent = paths::parent(path);
    if (!parent) invariant_stop("file should have a parent directory");
    auto made = files::create_dir_all(std::string(*parent));
    if (!made) return unexpected(ExportError::write_error(path, std::move(made).error()));
  }
  fd = files::create_file(path);
  if (!fd) return unexpected(ExportError::write_error(path, std::move(fd).error()));
  return *fd;
}

Result<void, ExportError> copy_with_parents(const std::string& source,
                                            const std::string& destination) {
  auto copied = files::copy_file(source, destination);
  if (copied) return {};
  if (copied.error().is_not_found()) {
    const auto parent = paths::parent(destination);
    if (!parent) invariant_stop("file should have a parent directory");
    auto made = files::create_dir_all(std::string(*parent));
    if (!made) return unexpected(ExportError::write_error(destination, std::move(made).error()));
  }
  copied = files::copy_file(source, destination);
  if (!copied) return unexpected(ExportError::write_error(destination, std::move(copied).error()));
  return {};
}

}  // namespace

ExportResult<void> Exporter::export_note(const std::string& source,
                                         const std::string& destination) const {
  std::vector<std::string> warnings;
  auto exported = export_file(source, destination, warnings);
  if (!warnings.empty()) sink_->file_done(source, warnings, nullptr);
  if (!exported) return unexpected(std::move(exported).error());
  return {};
}

ExportResult<bool> Exporter::export_file(const std::string& source,
                                         const std::string& destination,
                                         std::vector<std::string>& warnings) const {
  const auto wrap = [&source](ExportError error) {
    return unexpected(ExportError::file_export_error(source, std::move(error)));
  };
  bool written = true;
  if (is_note(source)) {
    auto converted = convert_and_write(source, destination, warnings);
    if (!converted) return wrap(std::move(converted).error());
    written = *converted;
  } else if (dry_run_) {
    // What the copy would find wrong with the source.
    if (!files::is_regular_file(source)) {
      return wrap(ExportError::write_error(destination,
                                           IoError::custom(std::string(NOT_A_REGULAR_FILE))));
    }
  } else {
    auto copied = copy_with_parents(source, destination);
    if (!copied) return wrap(std::move(copied).error());
  }
  // A note its postprocessors skipped wrote no file: there is no time to set.
  if (preserve_mtime_ && written && !dry_run_) {
    auto time = files::modification_time(source);
    if (!time) return wrap(ExportError::mod_time_read_error(source, std::move(time).error()));
    if (time->nanoseconds < 0 || time->nanoseconds > 999999999) {
      return wrap(ExportError::mod_time_read_error(
          source, IoError::custom(std::string(INVALID_TIMESTAMP))));
    }
    auto set = files::set_modification_time(destination, *time);
    if (!set) return wrap(ExportError::mod_time_set_error(destination, std::move(set).error()));
  }
  return written;
}

ExportResult<bool> Exporter::convert_and_write(const std::string& source,
                                               const std::string& destination,
                                               std::vector<std::string>& warnings) const {
  Context context(source, destination);
  context.warnings = &warnings;
  auto converted = parse_tarnwick_note(source, context);
  if (!converted) return unexpected(std::move(converted).error());
  context.frontmatter = std::move(converted->frontmatter);
  MdEventList& events = converted->events;

  if (run_postprocessors(note_postprocessors_, context, events) == PostprocessOutcome::SkipNote) {
    return false;
  }

  // Rendering comes before the file is created, so that a note the writer
  // rejects leaves no empty or partial file behind.
  auto body = render_markdown(events, WRITER_STYLE);
  if (!body) {
    return unexpected(ExportError::write_error(
        context.destination,
        IoError::custom("the converted note cannot be written as Markdown: " +
                        body.error().message)));
  }

  if (dry_run_) {
    // Everything up to the writing, so that the same failures show.
    if (should_write_frontmatter(frontmatter_strategy_, context.frontmatter)) {
      auto text = frontmatter_to_str(context.frontmatter);
      if (!text) return unexpected(ExportError::frontmatter_encode_error(source, text.error().message));
    }
    return true;
  }

  auto fd = create_with_parents(context.destination);
  if (!fd) return unexpected(std::move(fd).error());

  std::string output;
  if (should_write_frontmatter(frontmatter_strategy_, context.frontmatter)) {
    auto text = frontmatter_to_str(context.frontmatter);
    if (!text) {
      files::close_file(*fd);
      return unexpected(ExportError::frontmatter_encode_error(source, text.error().message));
    }
    output.reserve(text->size() + body->size() + 2);
    output += *text;
    output += '\n';
    output += *body;
  } else {
    output = std::move(*body);
  }
  output += '\n';

  auto wrote = files::write_all(*fd, output);
  auto closed = files::close_file(*fd);
  if (!wrote) return unexpected(ExportError::write_error(context.destination, std::move(wrote).error()));
  if (!closed) {
    return unexpected(ExportError::write_error(context.destination, std::move(closed).error()));
  }
  return true;
}

MdEventList Exporter::make_link_to_file(const TarnwickNoteReference& reference,
                                        const Context& context) const {
  return make_link_events(reference, context, vault_index(), link_style_);
}

}  // namespace tarnwick
