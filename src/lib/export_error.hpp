// The one error type of the export engine. Every operation that can fail
// returns its result or an ExportError, which travels up unchanged to the
// program entry. Each variant carries the path it concerns and, where there is
// one, the underlying failure as its source, so that the report can print the
// whole chain of causes. An ExportError owns all its data and can move between
// threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick {

class ExportError {
 public:
  enum class Kind {
    ReadError,               // failed to read from '{path}'
    WriteError,              // failed to write to '{path}'
    WalkDirError,            // Encountered an error while trying to walk '{path}'
    ModTimeReadError,        // Failed to read the mtime of '{path}'
    ModTimeSetError,         // Failed to set the mtime of '{path}'
    PathDoesNotExist,        // No such file or directory: {path}
    RecursionLimitExceeded,  // Recursion limit exceeded (file_tree holds the chain)
    FileExportError,         // Failed to export '{path}' (source: the inner ExportError)
    FrontMatterDecodeError,  // Failed to decode YAML frontmatter in '{path}'
    FrontMatterEncodeError,  // Failed to encode YAML frontmatter for '{path}'
    // The destination '{path}' overlaps the source '{other_path}' (source: why)
    DestinationOverlap,
    // '{path}' and '{other_path}' would be written to the same file (source: where)
    DestinationClash,
    BlockNestingTooDeep,     // '{path}' nests blocks deeper than the limit of N levels
    EmbedBudgetExceeded,     // Embeds in '{path}' expand ... (file_tree holds the chain)
    OutOfMemory,             // out of memory (no path)
    InvalidArgument,         // a path on the command line that cannot be used (its own text)
  };

  static ExportError read_error(std::string path, IoError source);
  static ExportError write_error(std::string path, IoError source);
  static ExportError walk_dir_error(std::string path, std::string walker_message);
  static ExportError mod_time_read_error(std::string path, IoError source);
  static ExportError mod_time_set_error(std::string path, IoError source);
  static ExportError path_does_not_exist(std::string path);
  static ExportError recursion_limit_exceeded(std::vector<std::string> file_tree);
  static ExportError file_export_error(std::string path, ExportError source);
  static ExportError frontmatter_decode_error(std::string path, std::string yaml_message);
  static ExportError frontmatter_encode_error(std::string path, std::string yaml_message);
  // A run that would write over the vault: `destination` as named, `source`
  // the vault root or file, `reason` the one-line cause.
  static ExportError destination_overlap(std::string destination, std::string source,
                                         std::string reason);
  // Two source files whose destinations are one file; `reason` says which.
  static ExportError destination_clash(std::string first_source, std::string second_source,
                                       std::string reason);
  // `path` nests quotes, list items and footnote definitions more than
  // `limit` levels deep.
  static ExportError block_nesting_too_deep(std::string path, std::size_t limit);
  // The embeds of the exported note (the first entry of `file_tree`) repeat
  // more than `limit` events; `file_tree` is the chain of embeds that went
  // past it.
  static ExportError embed_budget_exceeded(std::vector<std::string> file_tree, std::size_t limit);
  // The system had no memory for a step of the export.
  static ExportError out_of_memory();
  // A path argument the run refuses before anything is written; `message`
  // is the whole Display text and names the path.
  static ExportError invalid_argument(std::string path, std::string message);

  ExportError(const ExportError& other);
  ExportError& operator=(const ExportError& other);
  ExportError(ExportError&&) noexcept = default;
  ExportError& operator=(ExportError&&) noexcept = default;
  ~ExportError() = default;

  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  // The second path of DestinationOverlap and DestinationClash; empty otherwise.
  const std::string& other_path() const { return other_path_; }
  const std::vector<std::string>& file_tree() const { return file_tree_; }

  // The Display text of this error alone (no causes).
  std::string message() const;

  // The inner error of a FileExportError; null for every other variant.
  const ExportError* inner() const { return inner_.get(); }

  // The messages of the chain of causes: the source, the source's source, and
  // so on. Empty for variants without a source.
  std::vector<std::string> causes() const;

 private:
  ExportError(Kind kind, std::string path) : kind_(kind), path_(std::move(path)) {}

  Kind kind_;
  std::string path_;
  std::string other_path_;
  std::vector<std::string> file_tree_;
  std::optional<std::string> leaf_source_;  // I/O, walker or YAML failure text
  std::unique_ptr<ExportError> inner_;      // FileExportError only
  std::size_t limit_ = 0;                   // BlockNestingTooDeep, EmbedBudgetExceeded
};

template <class T>
using ExportResult = Result<T, ExportError>;

}  // namespace tarnwick
