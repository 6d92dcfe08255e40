// Placeholder until the walk with ignore rules lands: lists every entry, no
// rules applied except the hidden-file rule.
#include "walker/walker.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "util/paths.hpp"

namespace tarnwick {
namespace {

ExportResult<void> walk(const std::string& dir, const WalkSettings& settings,
                        std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return unexpected(ExportError::walk_dir_error(dir, IoError::from_errno(errno).message));
  while (dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (settings.skip_hidden && name.front() == '.') continue;
    std::string path = paths::join(dir, name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      closedir(d);
      return unexpected(ExportError::walk_dir_error(path, IoError::from_errno(errno).message));
    }
    if (S_ISDIR(st.st_mode)) {
      auto r = walk(path, settings, out);
      if (!r) {
        closedir(d);
        return r;
      }
    } else {
      out.push_back(std::move(path));
    }
  }
  closedir(d);
  return {};
}

}  // namespace

ExportResult<std::vector<std::string>> vault_contents(const std::string& root,
                                                      const WalkSettings& settings) {
  std::vector<std::string> out;
  struct stat st;
  if (lstat(root.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    out.push_back(root);
    return out;
  }
  auto r = walk(root, settings, out);
  if (!r) return unexpected(std::move(r).error());
  return out;
}

}  // namespace tarnwick
