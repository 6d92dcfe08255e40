/*
 * Compares the list of files left by one run with that of the next and deletes the difference.
 * `read_manifest` gives the earlier list, `stale_files` picks from it what is no longer kept, and
 * `remove_stale` deletes that. The earlier list must be read before `write_manifest` runs, since
 * both use the same file and writing replaces it. `parse_manifest` filters entries by their text
 * alone, while `is_removable` looks at the disk, once when choosing and once more when deleting.
 */
#include "lib/prune.hpp"

#include <algorithm>
#include <set>

#include "util/destination.hpp"
#include "util/files.hpp"
#include "util/paths.hpp"

namespace tarnwick {
namespace {

constexpr std::string_view HEADER = "tarnwick-export manifest 1\n";

// A relative path of plain names: no root, no empty, "." or ".." component.
bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = path.find('/', at);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(at, end - at);
    // Whole components are compared: "a/../b" and "a//b" fail here, while "..a" is an ordinary
    // name and passes.
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return true;
}

// The directories between `destination` and the file `relative`, outermost
// first ("a/b/c.md" gives "a", "a/b").
std::vector<std::string> directories_of(std::string_view relative) {
  std::vector<std::string> out;
  // A path without a slash gives no directories, so a file directly in the destination never puts
  // the destination itself up for removal.
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    out.emplace_back(relative.substr(0, slash));
  }
  return out;
}

// True when every directory on the way to `relative` is a real directory
// and `relative` itself a regular file.
bool is_removable(const std::string& destination, const std::string& relative) {
  // Outermost first matters: a link standing in for "a" ends the check before "a/b" is looked up
  // through it.
  for (const std::string& directory : directories_of(relative)) {
    if (files::entry_type(paths::join(destination, directory)) != files::EntryType::Directory) {
      return false;
    }
  }
  return files::entry_type(paths::join(destination, relative)) == files::EntryType::RegularFile;
}

}  // namespace

std::string manifest_text(const std::vector<std::string>& relative_paths) {
  std::string text(HEADER);
  for (const std::string& path : relative_paths) {
    text += path;
    // Appended as a char; the string literal "\0" would add nothing, and the entries would run
    // together.
    text += '\0';
  }
  return text;
}

std::optional<std::vector<std::string>> parse_manifest(std::string_view text) {
  // The header's line feed is part of the match, so a first line ending in "manifest 12" is
  // refused.
  if (!text.starts_with(HEADER)) return std::nullopt;
  text.remove_prefix(HEADER.size());
  std::vector<std::string> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\0');
    // An entry without its NUL is a manifest cut short: its last entry is
    // not trusted.
    if (end == std::string_view::npos) break;
    const std::string_view entry = text.substr(0, end);
    // An unusable entry is dropped alone, and the scan goes on: "../x", NUL, "b.md", NUL gives
    // just "b.md".
    if (is_plain_relative(entry)) entries.emplace_back(entry);
    text.remove_prefix(end + 1);
  }
  return entries;
}

ExportResult<std::vector<std::string>> read_manifest(const std::string& destination) {
  const std::string path = paths::join(destination, MANIFEST_NAME);
  const files::EntryType type = files::entry_type(path);
  // With no earlier manifest nothing can be stale, so a first run removes nothing.
  if (type == files::EntryType::Missing) return std::vector<std::string>{};
  if (type != files::EntryType::RegularFile) {
    return unexpected(ExportError::read_error(path, IoError::custom("the manifest is not a file")));
  }
  auto text = files::read_file(path);
  if (!text) return unexpected(ExportError::read_error(path, std::move(text).error()));
  auto entries = parse_manifest(*text);
  if (!entries) {
    return unexpected(
        ExportError::read_error(path, IoError::custom("the file is not an export manifest")));
  }
  return std::move(*entries);
}

ExportResult<void> write_manifest(const std::string& destination,
                                  const std::vector<std::string>& relative_paths) {
  const std::string path = paths::join(destination, MANIFEST_NAME);
  auto dir = DestinationDir::open(destination);
  if (!dir) return unexpected(ExportError::write_error(path, std::move(dir).error()));
  WriteOptions options;
  options.mode = dir->file_mode(0666);
  // Temporary file, then rename: the manifest is always whole.
  auto wrote = dir->write(MANIFEST_NAME, manifest_text(relative_paths), options);
  if (!wrote) return unexpected(ExportError::write_error(path, std::move(wrote).error().error));
  return {};
}

std::vector<std::string> stale_files(const std::string& destination,
                                     const std::vector<std::string>& previous,
                                     const std::vector<std::string>& kept) {
  const std::set<std::string> keep(kept.begin(), kept.end());
  std::set<std::string> stale;
  for (const std::string& entry : previous) {
    // The second test spares a repeated entry another look at the disk.
    if (keep.count(entry) != 0 || stale.count(entry) != 0) continue;
    // A manifest that lists its own name must not get itself deleted.
    if (entry == MANIFEST_NAME) continue;
    // Entries already gone, or replaced by a directory, are left out here and so don't count as
    // failed removals later.
    if (is_removable(destination, entry)) stale.insert(entry);
  }
  return {stale.begin(), stale.end()};
}

RemovalOutcome remove_stale(const std::string& destination, const std::vector<std::string>& stale) {
  RemovalOutcome outcome;
  std::set<std::string> directories;
  for (const std::string& relative : stale) {
    // Collected even if the removal below fails; the set merges parents shared by several files.
    for (std::string& directory : directories_of(relative)) directories.insert(std::move(directory));
    // Checked again just before: the destination may have changed since.
    const std::string path = paths::join(destination, relative);
    auto removed = is_removable(destination, relative)
                       ? files::remove_file(path)
                       : Result<void, IoError>(unexpected(IoError::custom("no longer a file")));
    // One failure doesn't stop the loop: each failing path is listed, but only the first error is
    // kept.
    if (!removed) {
      outcome.not_removed.push_back(relative);
      if (!outcome.first_failure) {
        outcome.first_failure = ExportError::write_error(path, std::move(removed).error());
      }
    }
  }
  // Deepest first, so that a directory emptied by removing its emptied
  // subdirectories goes too; rmdir removes only empty directories.
  std::vector<std::string> ordered(directories.begin(), directories.end());
  std::sort(ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
    const auto depth = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
    // Depth is the number of slashes, so "a/b/c" (2) comes before "a/b" (1) and "a" (0); equal
    // depths go by name.
    return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
  });
  for (const std::string& directory : ordered) {
    const std::string path = paths::join(destination, directory);
    // The result is discarded because a directory that still holds other files is meant to stay,
    // which is no failure to report.
    if (files::entry_type(path) == files::EntryType::Directory) {
      (void)files::remove_empty_directory(path);
    }
  }
  return outcome;
}

}  // namespace tarnwick
