// Temporary directory trees for tests: create files from (path, bytes) rows,
// read a tree back as a sorted map, and remove everything at the end.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The directory's path (absolute).
  const std::string& root() const { return root_; }
  // root() joined with `relative`.
  std::string path(const std::string& relative) const;

  // Writes `bytes` to `relative`, creating directories on the way.
  void write(const std::string& relative, const std::string& bytes) const;
  void write_all(const std::vector<std::pair<std::string, std::string>>& files) const;
  void mkdir(const std::string& relative) const;

  // Every non-directory below `relative` (links not followed) as
  // relative path -> content (a link's content is "-> " and its target).
  std::map<std::string, std::string> read(const std::string& relative) const;

 private:
  std::string root_;
};

// The content of `path`, or "<missing>".
std::string read_file(const std::string& path);

}  // namespace tarnwick::testing
