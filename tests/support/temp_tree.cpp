/*
 * Builds a uniquely named directory for a test, fills it from path and content rows, reads
 * subtrees back into a map and deletes the whole tree on destruction. Paths given to the methods
 * are joined to the one root made in the constructor. Walks use lstat, so a symbolic link is
 * handled as an entry and never entered.
 */
#include "support/temp_tree.hpp"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tarnwick::testing {
namespace {

// Calls mkdir on each prefix, parents first: "/tmp/a" tries "/tmp", then "/tmp/a". Results are
// ignored because existing directories make mkdir fail.
void make_dirs(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  }
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  // Owner access is restored first so that a directory a test locked can be listed, and children
  // go before rmdir, which needs an empty directory.
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// base stays fixed while rel grows with the recursion, so keys are relative to the starting
// directory. An empty directory leaves no entry.
void collect(const std::string& base, const std::string& rel,
             std::map<std::string, std::string>& out) {
  const std::string dir = rel.empty() ? base : base + "/" + rel;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string child_rel = rel.empty() ? name : rel + "/" + name;
    const std::string child = base + "/" + child_rel;
    struct stat st;
    if (::lstat(child.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      collect(base, child_rel, out);
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink adds no terminating null, so the string is built from the returned length.
      const ssize_t n = ::readlink(child.c_str(), target, sizeof target);
      out[child_rel] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    } else {
      out[child_rel] = read_file(child);
    }
  }
  ::closedir(d);
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/tarnwick-test-XXXXXX";
  // mkdtemp replaces the X characters in place, hence the writable string. On failure root_ stays
  // empty, and the destructor then removes nothing.
  char* made = ::mkdtemp(templ.data());
  root_ = made != nullptr ? std::string(made) : std::string();
}

TempTree::~TempTree() {
  if (!root_.empty()) remove_tree(root_);
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
  const std::string full = path(relative);
  const std::size_t slash = full.rfind('/');
  make_dirs(full.substr(0, slash));
  // Truncation means that a later row for the same path replaces the earlier content.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void TempTree::write_all(const std::vector<std::pair<std::string, std::string>>& files) const {
  for (const auto& [relative, bytes] : files) write(relative, bytes);
}

void TempTree::mkdir(const std::string& relative) const { make_dirs(path(relative)); }

std::map<std::string, std::string> TempTree::read(const std::string& relative) const {
  std::map<std::string, std::string> out;
  collect(path(relative), "", out);
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tarnwick::testing
