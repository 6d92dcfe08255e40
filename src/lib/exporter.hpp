// The Exporter: the configuration and the vault file list of one export, and
// the export run itself. The run walks the vault once on the calling thread
// (building the read-only vault list and lookup index), then exports the
// selected files on a pool of workers that share the Exporter read-only;
// everything mutable belongs to the file being exported.
//
// One note's way through the program:
//   run      main/main.cpp, main/cli.cpp: options -> Exporter::run (lib/exporter.cpp)
//   walk     walker/walker.cpp: the vault file list, ignore rules (walker/gitignore.cpp)
//   lookup   lib/lookup.cpp: the index that resolves "Note" to a path, built once
//   convert  lib/conversion.cpp: read the file, parse it (markdown/blocks.cpp,
//            markdown/inlines.cpp), take out the frontmatter (frontmatter/),
//            scan the text events for [[...]] (references/references.cpp)
//            into links (lib/links.cpp) or embedded notes (lib/embeds.cpp)
//   post     postprocessors/postprocessors.cpp: tag filters, line breaks
//   write    markdown/writer.cpp: the events back to CommonMark text
//   file     lib/exporter.cpp with util/files.cpp: one write to the destination
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "frontmatter/frontmatter.hpp"
#include "lib/export_error.hpp"
#include "lib/export_sink.hpp"
#include "lib/links.hpp"
#include "markdown/events.hpp"
#include "postprocessors/postprocessors.hpp"
#include "references/references.hpp"
#include "util/destination.hpp"
#include "walker/walker.hpp"

namespace tarnwick {

// A note whose block quotes, list items and footnote definitions (embedded
// content included) nest deeper than this fails. Each level puts its prefix
// on every line inside it and the writer opens each level on a line of its
// own, so the written text grows with the square of the depth; the limit
// keeps it within a fixed factor of the note. Real notes stay under about 20.
inline constexpr std::size_t BLOCK_NESTING_LIMIT = 32;

// A converted note: its decoded frontmatter and its self-contained events.
struct ConvertedNote {
  Frontmatter frontmatter;
  MdEventList events;
};

// The counts of one run, shared by its workers.
struct RunCounters;

class Exporter {
 public:
  Exporter(std::string root, std::string destination);
  ~Exporter();
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  void set_start_at(std::string start_at) { start_at_ = std::move(start_at); }
  void set_frontmatter_strategy(FrontmatterStrategy s) { frontmatter_strategy_ = s; }
  void set_walk_settings(WalkSettings settings) { walk_settings_ = std::move(settings); }
  void set_embed_recursively(bool on) { embed_recursively_ = on; }
  void set_preserve_mtime(bool on) { preserve_mtime_ = on; }
  // How the destination's file system compares names, instead of finding out
  // with a probe file (for a caller that knows, and for tests).
  void set_destination_name_rules(NameRules rules) { destination_name_rules_ = rules; }
  // Whether a symbolic link in the vault whose target lies outside the vault
  // is exported (as a copy of its target) and can be referenced. Off, such
  // links are left out of the vault file list, with one warning naming them.
  void set_follow_external_symlinks(bool on) { follow_external_symlinks_ = on; }
  // Worker threads for the export pool; 0 means one per available processor.
  void set_worker_count(unsigned count) { worker_count_ = count; }
  // Where warnings, passed-over failures and the summary go. The caller keeps
  // the sink alive while the Exporter is used; without one they are dropped.
  void set_sink(ExportSink& sink) { sink_ = &sink; }
  // Go on past failing files: every file that can be exported is, each
  // failure goes to the sink as it happens, and the run ends with the
  // summary instead of the first failure.
  void set_keep_going(bool on) { keep_going_ = on; }
  // Remove «%%…%%» comments from every note, embedded notes included.
  void set_strip_comments(bool on) { strip_comments_ = on; }
  // Keep a manifest of the written files in the destination and remove the
  // files an earlier pruning run wrote that this one no longer writes
  // (directory mode only).
  void set_prune(bool on) { prune_ = on; }
  // Walk and convert, report warnings and failures, but write and remove
  // nothing: the sink gets the list of changes instead.
  void set_dry_run(bool on) { dry_run_ = on; }
  // How links are written (the extension of links to notes, the anchors'
  // slug rule).
  void set_link_style(LinkStyle style) { link_style_ = std::move(style); }
  // The caller keeps each postprocessor alive, unchanged, while the Exporter
  // is used.
  void add_note_postprocessor(const Postprocessor& p) { note_postprocessors_.push_back(&p); }
  void add_embed_postprocessor(const Postprocessor& p) { embed_postprocessors_.push_back(&p); }

  // The whole export. Fails with the first failure of any file (one of them
  // when several fail at once); with keep_going, fails only when the run
  // cannot start (source, walk, destination) and otherwise returns how many
  // files were exported and how many failed.
  ExportResult<RunSummary> run();

  const std::string& root() const { return root_; }
  const std::string& destination() const { return destination_; }
  const std::string& start_at() const { return start_at_; }
  bool follow_external_symlinks() const { return follow_external_symlinks_; }
  FrontmatterStrategy frontmatter_strategy() const { return frontmatter_strategy_; }
  const WalkSettings& walk_settings() const { return walk_settings_; }
  bool embed_recursively() const { return embed_recursively_; }
  bool preserve_mtime() const { return preserve_mtime_; }
  bool keep_going() const { return keep_going_; }
  ExportSink& sink() const { return *sink_; }
  const std::vector<const Postprocessor*>& note_postprocessors() const {
    return note_postprocessors_;
  }
  const std::vector<const Postprocessor*>& embed_postprocessors() const {
    return embed_postprocessors_;
  }
  // The vault file list; absent until run() has listed the vault.
  const std::optional<std::vector<std::string>>& vault_files() const { return vault_files_; }

  // The export of one file: a note is converted and written, anything else
  // copied, as the file `relative` below `dir`; `destination` is that file's
  // path as messages show it. Every failure comes wrapped once in
  // FileExportError. The note's warnings go to the sink, in one call, before
  // it returns.
  ExportResult<void> export_note(const std::string& source, const std::string& destination,
                                 const DestinationDir& dir, std::string_view relative) const;

  // Converts one note: reads and parses it, replaces references and embeds,
  // decodes its frontmatter and makes every event owned.
  ExportResult<ConvertedNote> parse_tarnwick_note(const std::string& path,
                                                  const Context& context) const;

  // The events that replace a reference (a link, or emphasised text with a
  // warning).
  MdEventList make_link_to_file(const TarnwickNoteReference& reference,
                                const Context& context) const;

  // The events that replace an embed.
  ExportResult<MdEventList> embed_file(const TarnwickNoteReference& reference,
                                       const Context& context) const;

  // The lookup index over the vault file list (built by run()).
  const VaultIndex& vault_index() const;

 private:
  // The walk settings of the run: the caller's, and unless external links
  // are followed, a filter that leaves out (and records in `external`) every
  // link whose target lies outside `real_root`.
  WalkSettings run_walk_settings(const std::string& real_root,
                                 std::vector<std::string>& external) const;
  // The start path in the spelling of the vault file list: any spelling of a
  // path inside the vault (absolute, through a linked directory, with "." or
  // "..") comes back as the root joined with its place below the root, so
  // that it selects files and links stay relative. Nothing when it does not
  // exist; fails with InvalidArgument when it lies outside the vault.
  ExportResult<std::optional<std::string>> start_in_vault(
      const std::optional<std::string>& real_root) const;
  ExportResult<RunSummary> export_directory(const std::string& start);
  // Builds the lookup index over the vault file list, unless it is there.
  void build_index();
  // The one warning for a start path that selects no file.
  void warn_nothing_selected() const;
  // The failure for two sources whose destinations `rules` make one file,
  // `target` (the later source's destination path).
  ExportError clash_error(const std::string& first_source, const std::string& second_source,
                          const std::string& target, NameRules rules) const;
  // export_note without the sink: the warnings are added to `warnings`;
  // false when a postprocessor skipped the note and nothing was written.
  ExportResult<bool> export_file(const std::string& source, const std::string& destination,
                                 const DestinationDir& dir, std::string_view relative,
                                 std::vector<std::string>& warnings) const;
  // export_file, with running out of memory turned into that file's failure.
  ExportResult<bool> export_file_guarded(const std::string& source,
                                         const std::string& destination,
                                         const DestinationDir& dir, std::string_view relative,
                                         std::vector<std::string>& warnings) const;
  // One file of the run: exports it, hands its messages to the sink (with
  // its failure too when the run goes on past failures) and counts it.
  enum class FileOutcome : unsigned char { Written, Skipped, Failed };
  // After the files of a directory run: with --prune the stale files go and
  // the manifest is written, with --dry-run the plan goes to the sink, and
  // with --keep-going the summary. `written` holds (relative, target) pairs
  // in job order; `failed` the relative paths of files that failed.
  ExportResult<RunSummary> finish_directory(
      std::vector<std::string> previous, std::vector<std::pair<std::string, std::string>> written,
      std::vector<std::string> failed, const RunCounters& counters) const;
  ExportResult<FileOutcome> export_counted(const std::string& source,
                                           const std::string& destination,
                                           const DestinationDir& dir, std::string_view relative,
                                           RunCounters& counters) const;
  // Converts a note and writes it; false when a postprocessor skipped it.
  ExportResult<bool> convert_and_write(const std::string& source, const std::string& destination,
                                       const DestinationDir& dir, std::string_view relative,
                                       std::vector<std::string>& warnings) const;

  std::string root_;
  std::string destination_;
  std::string start_at_;
  FrontmatterStrategy frontmatter_strategy_ = FrontmatterStrategy::Auto;
  std::optional<std::vector<std::string>> vault_files_;
  std::unique_ptr<VaultIndex> vault_index_;
  WalkSettings walk_settings_;
  bool embed_recursively_ = true;
  bool preserve_mtime_ = false;
  bool follow_external_symlinks_ = false;
  unsigned worker_count_ = 0;
  bool keep_going_ = false;
  std::optional<NameRules> destination_name_rules_;
  bool strip_comments_ = false;
  bool prune_ = false;
  bool dry_run_ = false;
  LinkStyle link_style_;
  // The headings of link targets, read when first needed (built by run()).
  std::unique_ptr<AnchorCache> anchors_;
  ExportSink* sink_;
  std::vector<const Postprocessor*> note_postprocessors_;
  std::vector<const Postprocessor*> embed_postprocessors_;
};

}  // namespace tarnwick
