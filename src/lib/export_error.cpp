/*
 * Builds, copies and words the export errors. The factories are the way in, since the constructor
 * that takes a kind is private: each sets kind and path, then just the extra fields its variant
 * needs. message() words a single error from those fields, while causes() walks down through the
 * nested ones. Text put in leaf_source_ therefore shows up in causes() and not in message(),
 * except for InvalidArgument.
 */
#include "lib/export_error.hpp"

#include "util/paths.hpp"

namespace tarnwick {

// Only the text of the I/O error is kept; its code is dropped, so a caller that needs the code
// must look at it before this call.
ExportError ExportError::read_error(std::string path, IoError source) {
  ExportError e(Kind::ReadError, std::move(path));
  e.leaf_source_ = std::move(source.message);
  return e;
}

ExportError ExportError::write_error(std::string path, IoError source) {
  ExportError e(Kind::WriteError, std::move(path));
  e.leaf_source_ = std::move(source.message);
  return e;
}

ExportError ExportError::walk_dir_error(std::string path, std::string walker_message) {
  ExportError e(Kind::WalkDirError, std::move(path));
  e.leaf_source_ = std::move(walker_message);
  return e;
}

ExportError ExportError::mod_time_read_error(std::string path, IoError source) {
  ExportError e(Kind::ModTimeReadError, std::move(path));
  e.leaf_source_ = std::move(source.message);
  return e;
}

ExportError ExportError::mod_time_set_error(std::string path, IoError source) {
  ExportError e(Kind::ModTimeSetError, std::move(path));
  e.leaf_source_ = std::move(source.message);
  return e;
}

ExportError ExportError::path_does_not_exist(std::string path) {
  return ExportError(Kind::PathDoesNotExist, std::move(path));
}

// The path stays empty and message() does not print the chain, so a report that wants to show it
// has to read file_tree().
ExportError ExportError::recursion_limit_exceeded(std::vector<std::string> file_tree) {
  ExportError e(Kind::RecursionLimitExceeded, std::string());
  e.file_tree_ = std::move(file_tree);
  return e;
}

// The inner error goes on the heap because a class cannot hold a member of its own type by value.
// Wrapping can repeat, and causes() unwinds it level by level.
ExportError ExportError::file_export_error(std::string path, ExportError source) {
  ExportError e(Kind::FileExportError, std::move(path));
  e.inner_ = std::make_unique<ExportError>(std::move(source));
  return e;
}

ExportError ExportError::frontmatter_decode_error(std::string path, std::string yaml_message) {
  ExportError e(Kind::FrontMatterDecodeError, std::move(path));
  e.leaf_source_ = std::move(yaml_message);
  return e;
}

ExportError ExportError::frontmatter_encode_error(std::string path, std::string yaml_message) {
  ExportError e(Kind::FrontMatterEncodeError, std::move(path));
  e.leaf_source_ = std::move(yaml_message);
  return e;
}

// `destination` becomes path_ and `source` other_path_, the order in which message() names them;
// `reason` surfaces only through causes().
ExportError ExportError::destination_overlap(std::string destination, std::string source,
                                             std::string reason) {
  ExportError e(Kind::DestinationOverlap, std::move(destination));
  e.other_path_ = std::move(source);
  e.leaf_source_ = std::move(reason);
  return e;
}

ExportError ExportError::destination_clash(std::string first_source, std::string second_source,
                                           std::string reason) {
  ExportError e(Kind::DestinationClash, std::move(first_source));
  e.other_path_ = std::move(second_source);
  e.leaf_source_ = std::move(reason);
  return e;
}

ExportError ExportError::block_nesting_too_deep(std::string path, std::size_t limit) {
  ExportError e(Kind::BlockNestingTooDeep, std::move(path));
  e.limit_ = limit;
  return e;
}

ExportError ExportError::embed_budget_exceeded(std::vector<std::string> file_tree,
                                               std::size_t limit) {
  // The first entry is copied before the tree is moved into the error below; the other way round
  // there would be nothing left to read. An empty tree gives an empty path.
  ExportError e(Kind::EmbedBudgetExceeded,
                file_tree.empty() ? std::string() : std::string(file_tree.front()));
  e.file_tree_ = std::move(file_tree);
  e.limit_ = limit;
  return e;
}

ExportError ExportError::out_of_memory() { return ExportError(Kind::OutOfMemory, std::string()); }

ExportError ExportError::invalid_argument(std::string path, std::string message) {
  ExportError e(Kind::InvalidArgument, std::move(path));
  e.leaf_source_ = std::move(message);
  return e;
}

// Written out because a unique_ptr cannot be copied: the inner error is cloned, and its own inner
// errors with it, so the copies share nothing. A new field has to be added here too, or copies
// lose it silently.
ExportError::ExportError(const ExportError& other)
    : kind_(other.kind_),
      path_(other.path_),
      other_path_(other.other_path_),
      file_tree_(other.file_tree_),
      leaf_source_(other.leaf_source_),
      inner_(other.inner_ ? std::make_unique<ExportError>(*other.inner_) : nullptr),
      limit_(other.limit_) {}

ExportError& ExportError::operator=(const ExportError& other) {
  // The temporary is a full copy, and being an rvalue it selects the move assignment instead of
  // calling this function again. If copying throws, this error is still unchanged.
  if (this != &other) *this = ExportError(other);
  return *this;
}

std::string ExportError::message() const {
  // The default tail closes the quote that `head` opened; PathDoesNotExist passes an empty one
  // because its text has no quotes.
  const auto quoted = [this](std::string_view head, std::string_view tail = "'") {
    return std::string(head) + paths::display(path_) + std::string(tail);
  };
  switch (kind_) {
    case Kind::ReadError:
      return quoted("failed to read from '");
    case Kind::WriteError:
      return quoted("failed to write to '");
    case Kind::WalkDirError:
      return quoted("Encountered an error while trying to walk '");
    case Kind::ModTimeReadError:
      return quoted("Failed to read the mtime of '");
    case Kind::ModTimeSetError:
      return quoted("Failed to set the mtime of '");
    case Kind::PathDoesNotExist:
      return quoted("No such file or directory: ", "");
    case Kind::RecursionLimitExceeded:
      return "Recursion limit exceeded";
    case Kind::FileExportError:
      return quoted("Failed to export '");
    case Kind::FrontMatterDecodeError:
      return quoted("Failed to decode YAML frontmatter in '");
    case Kind::FrontMatterEncodeError:
      return quoted("Failed to encode YAML frontmatter for '");
    case Kind::DestinationOverlap:
      return quoted("The destination '") + " overlaps the source '" +
             paths::display(other_path_) + "'";
    case Kind::DestinationClash:
      return quoted("'") + " and '" + paths::display(other_path_) +
             "' would be written to the same file";
    case Kind::BlockNestingTooDeep:
      return quoted("'", "' nests block quotes, list items and footnotes deeper than the limit of " +
                             std::to_string(limit_) + " levels");
    case Kind::EmbedBudgetExceeded: {
      std::string out = quoted("The embeds of '", "' repeat more than the limit of " +
                                                      std::to_string(limit_) +
                                                      " events; embed chain: ");
      // With file_tree_ holding a.md and b.md the text ends in 'a.md' -> 'b.md'; with an empty
      // tree it ends after "embed chain: ".
      for (std::size_t i = 0; i < file_tree_.size(); ++i) {
        if (i > 0) out += " -> ";
        out += '\'';
        out += paths::display(file_tree_[i]);
        out += '\'';
      }
      return out;
    }
    case Kind::OutOfMemory:
      return "out of memory";
    case Kind::InvalidArgument:
      return leaf_source_.value_or(std::string());
  }
  return std::string();
}

// Starts below this error, whose own text is left to message(). A FileExportError around a
// ReadError with the text "Permission denied" gives two entries: the ReadError's message, then
// "Permission denied".
std::vector<std::string> ExportError::causes() const {
  std::vector<std::string> out;
  const ExportError* e = this;
  while (e != nullptr) {
    if (e->inner_) {
      out.push_back(e->inner_->message());
      e = e->inner_.get();
      continue;
    }
    // An invalid argument's text is its own message, not a cause.
    if (e->leaf_source_ && e->kind_ != Kind::InvalidArgument) out.push_back(*e->leaf_source_);
    break;
  }
  return out;
}

}  // namespace tarnwick
