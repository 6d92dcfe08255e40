// The vault walk: every non-directory entry under the source root that the
// ignore rules do not exclude, depth first, each directory's entries in the
// order of their name bytes (the same on every file system).
// Ignore sources: the program's own ignore files, git's .gitignore files,
// the repository's info/exclude and the global excludes file, then the
// hidden-file rule.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnwick {

enum class EntryType { File, Directory, Symlink, Other };

struct WalkEntry {
  std::string_view path;
  EntryType type;
};

struct WalkSettings {
  // When set, an entry it answers false for is skipped (a directory is then
  // not descended into).
  std::function<bool(const WalkEntry&)> entry_filter;
  std::string ignore_file_name = ".export-ignore";
  bool skip_hidden = true;
  bool use_git_ignore = true;
};

// Why a walk stopped: the path the report names and what went wrong there
// ("IO error for operation on ...: Permission denied (os error 13)").
struct WalkError {
  std::string path;
  std::string message;
};

template <class T>
using WalkResult = Result<T, WalkError>;

// The vault file list: the root joined with each listed entry's relative
// path, in walk order. A single file as root gives that file alone. Fails
// for the root when the root or a directory below it cannot be listed, or an
// ignore file above the root holds an invalid line; for an entry whose type
// cannot be read.
WalkResult<std::vector<std::string>> vault_contents(const std::string& root,
                                                    const WalkSettings& settings);

}  // namespace tarnwick
