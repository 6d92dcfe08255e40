// Clean re-exports: a pruning run records the files it wrote in a manifest,
// a hidden file in the destination, and the next pruning run removes the
// files of that list it no longer writes (notes deleted or renamed since),
// then the directories that removal leaves empty. Nothing the manifest does
// not name is ever removed, so files placed in the destination by hand (a
// CNAME, a .git directory) stay.
//
// The manifest is a header line, then every path relative to the
// destination followed by a NUL byte (paths may hold line feeds). It comes
// from the destination, which is not trusted: an entry that is absolute,
// empty, or holds "." or ".." components is ignored, and a path is only
// removed when it is a regular file reached through real directories (no
// symbolic link on the way).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/export_error.hpp"

namespace tarnwick {

// The manifest's file name in the destination. Hidden, so the walk skips it
// when the destination lies inside the vault; the run leaves it out even
// with hidden files on.
inline constexpr std::string_view MANIFEST_NAME = ".tarnwick-export-manifest";

// The manifest's text for these paths (relative to the destination).
std::string manifest_text(const std::vector<std::string>& relative_paths);

// The usable entries of a manifest's text, in their order; nothing when the
// text does not start with the manifest's header.
std::optional<std::vector<std::string>> parse_manifest(std::string_view text);

// The entries of the manifest in `destination`: empty when there is none.
// A manifest that cannot be read or is not one fails with ReadError.
ExportResult<std::vector<std::string>> read_manifest(const std::string& destination);

// Writes the manifest into `destination` through a temporary file renamed
// over it, so that it is always whole. Fails with WriteError.
ExportResult<void> write_manifest(const std::string& destination,
                                  const std::vector<std::string>& relative_paths);

// The entries of `previous` that are not in `kept` and that removing would
// touch: regular files reached through real directories. Sorted, no
// duplicates.
std::vector<std::string> stale_files(const std::string& destination,
                                     const std::vector<std::string>& previous,
                                     const std::vector<std::string>& kept);

// Removes the stale files (relative to `destination`), then every directory
// on their way that is left empty, deepest first, never `destination`
// itself. Returns the paths that could not be removed, with the first
// failure.
struct RemovalOutcome {
  std::vector<std::string> not_removed;
  std::optional<ExportError> first_failure;
};
RemovalOutcome remove_stale(const std::string& destination, const std::vector<std::string>& stale);

}  // namespace tarnwick
