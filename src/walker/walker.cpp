// The vault walk. One pass, depth first, each directory's entries in the
// order of their name bytes; symbolic links are listed, never followed. The
// order is the one tie-breaker between references that name several files,
// so it must not depend on the file system: the order in which a directory
// lists its entries differs between ext4, APFS and a copy of the same tree.
//
// Shape: a stack of frames, one per directory from the file-system root down
// to the directory being listed. The frames above the walk's root hold the
// ignore files of the root's ancestors (matched against absolute paths), the
// others those of the walked directories (matched against the path below
// that directory). Each frame links to the nearest frame above it that has a
// program ignore file and to the nearest with a .gitignore (a chain that
// stops at the repository top), so deciding an entry visits only the files
// that can have a say, deepest first.
//
// A directory's listing is read whole and the directory closed before any
// entry is looked at: the listing tells which ignore files exist (no failed
// opens in the many directories without one), and the walk holds at most one
// open directory whatever the depth, so deep trees cannot run out of file
// descriptors. The listings and path buffers are reused level by level, so a
// walk allocates little beyond the vault file list itself.
#include "walker/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "util/files.hpp"
#include "util/io_error.hpp"
#include "util/paths.hpp"
#include "walker/git_sources.hpp"
#include "walker/gitignore.hpp"

namespace tarnwick {
namespace {

using gitignore::Matcher;
using gitignore::Verdict;

std::string io_message(std::string_view path, int error_number) {
  return "IO error for operation on " + paths::display(path) + ": " +
         IoError::from_errno(error_number).message;
}

// One directory's entries, sorted by name bytes, with their names packed in
// one buffer.
struct Listing {
  struct Entry {
    std::uint32_t name_offset;
    std::uint32_t name_length;
    unsigned char type;  // a DT_ value; DT_UNKNOWN when the file system gives none
  };
  std::string names;
  std::vector<Entry> entries;
  std::size_t next = 0;
  std::size_t path_length = 0;      // the directory's length in the path buffer, with its "/"
  std::size_t absolute_length = 0;  // the same in the absolute buffer
  bool has_own_ignore = false;
  bool has_gitignore = false;
  bool has_git = false;

  std::string_view name(const Entry& e) const {
    return std::string_view(names).substr(e.name_offset, e.name_length);
  }
};

#if !defined(DT_UNKNOWN)
constexpr unsigned char DT_UNKNOWN = 0;
#endif

// Reads the whole listing of the directory at `path` into `out`. With
// `no_follow`, a symbolic link put in the directory's place since it was
// seen is refused instead of followed. Returns 0 or the errno of the failure.
int read_listing(const char* path, bool no_follow, std::string_view own_ignore_name, Listing& out) {
  out.names.clear();
  out.entries.clear();
  out.next = 0;
  out.has_own_ignore = out.has_gitignore = out.has_git = false;
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (no_follow) flags |= O_NOFOLLOW;
  const int fd = open(path, flags);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (e == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = DT_UNKNOWN;
#if defined(DT_DIR)
    type = e->d_type;
#endif
    out.entries.push_back(Listing::Entry{static_cast<std::uint32_t>(out.names.size()),
                                         static_cast<std::uint32_t>(name.size()), type});
    out.names.append(name);
    if (name == own_ignore_name) out.has_own_ignore = true;
    if (name == ".gitignore") out.has_gitignore = true;
    if (name == ".git") out.has_git = true;
  }
  closedir(dir);
  // Names compare as unsigned bytes (as memcmp does), whatever their
  // encoding; two entries of one directory never have the same name.
  std::sort(out.entries.begin(), out.entries.end(),
            [&out](const Listing::Entry& a, const Listing::Entry& b) {
              return out.name(a) < out.name(b);
            });
  return error;
}

EntryType entry_type_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISREG(mode)) return EntryType::File;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  return EntryType::Other;
}

std::optional<EntryType> entry_type_of_dirent(unsigned char type) {
  switch (type) {
#if defined(DT_DIR)
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::File;
    case DT_LNK:
      return EntryType::Symlink;
#endif
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return EntryType::Other;
  }
}

struct Frame {
  std::size_t offset = 0;  // where paths below this directory start in their buffer
  bool absolute = false;   // an ancestor of the root: matched in the absolute buffer
  bool has_git = false;
  std::optional<Matcher> own;      // the program's ignore file
  std::optional<Matcher> git;      // .gitignore
  std::optional<Matcher> exclude;  // the repository excludes (a repository top only)
  int own_above = -1;              // nearest frame at or above with `own`
  int own_next = -1;               // where the chain continues above this frame
  int git_above = -1;  // nearest frame at or above with `git`, not above the repository top
  int git_next = -1;
  int repo = -1;  // nearest frame at or above with has_git
};

// One walk: the frame stack, the path buffers and the global excludes, for
// a single call.
class Walk {
 public:
  Walk(const std::string& root, const WalkSettings& settings) : root_(root), settings_(settings) {}

  // Walks the directory root and returns the vault file list, or the first
  // failure.
  WalkResult<std::vector<std::string>> run();

 private:
  // Reads the ignore files of the directory `dir_path` that apply to it (a
  // null `listing` means "try them all", for ancestors) and pushes its frame.
  // Unreadable files count as absent; invalid lines are dropped and, when
  // `invalid` is set, recorded there with the first such file's path in
  // `invalid_file`.
  void push_frame(Frame frame, const std::string& dir_path, const Listing* listing,
                  std::vector<gitignore::InvalidLine>* invalid, std::string* invalid_file);
  // The compiled patterns of `file`; nothing when it cannot be read or holds
  // no usable pattern.
  std::optional<Matcher> load(const std::string& file, std::vector<gitignore::InvalidLine>* invalid,
                              std::string* invalid_file);
  std::string_view relative_for(const Frame& f) const {
    return std::string_view(f.absolute ? absolute_ : path_).substr(f.offset);
  }
  // The rules' verdict on the entry now in the path buffers, which lies in
  // the directory of the top frame.
  Verdict decide(bool is_dir) const;
  // Pushes the frames of the root's ancestors, from "/" down. Fails when one
  // of their ignore files holds an invalid line; without a resolvable root
  // it pushes nothing.
  WalkResult<void> add_ancestors(bool root_has_git);

  const std::string& root_;
  const WalkSettings& settings_;
  std::vector<Frame> frames_;
  std::string path_;      // the root as given, "/", then the entry's path below it
  std::string absolute_;  // the root's resolved absolute form, "/", then the same
  bool need_absolute_ = false;
  bool global_loaded_ = false;
  std::optional<Matcher> global_;
};

std::optional<Matcher> Walk::load(const std::string& file,
                                  std::vector<gitignore::InvalidLine>* invalid,
                                  std::string* invalid_file) {
  const auto text = files::read_file(file);
  if (!text) return std::nullopt;
  const std::size_t before = invalid != nullptr ? invalid->size() : 0;
  Matcher m = Matcher::parse(*text, invalid);
  if (invalid != nullptr && invalid->size() != before && invalid_file != nullptr &&
      invalid_file->empty()) {
    *invalid_file = file;
  }
  if (m.empty()) return std::nullopt;
  return m;
}

void Walk::push_frame(Frame frame, const std::string& dir_path, const Listing* listing,
                      std::vector<gitignore::InvalidLine>* invalid, std::string* invalid_file) {
  const int index = static_cast<int>(frames_.size());
  const Frame* parent = frames_.empty() ? nullptr : &frames_.back();
  const bool use_git = settings_.use_git_ignore;
  frame.repo = frame.has_git ? index : (parent != nullptr ? parent->repo : -1);

  const bool plain_name = !settings_.ignore_file_name.empty() &&
                          settings_.ignore_file_name.find('/') == std::string::npos;
  if (plain_name && (listing == nullptr || listing->has_own_ignore)) {
    frame.own = load(paths::join(dir_path, settings_.ignore_file_name), invalid, invalid_file);
  }
  if (use_git && frame.repo >= 0 && (listing == nullptr || listing->has_gitignore)) {
    frame.git = load(paths::join(dir_path, ".gitignore"), invalid, invalid_file);
  }
  if (use_git && frame.has_git) {
    // Its invalid lines never fail the walk: the file lives in git's own
    // directory, not in one of the walked or ancestor directories.
    if (const auto file = gitsources::repository_excludes_path(dir_path)) {
      frame.exclude = load(*file, nullptr, nullptr);
    }
  }
  if (use_git && frame.repo >= 0 && !global_loaded_) {
    global_loaded_ = true;
    if (const auto file = gitsources::global_excludes_path())
      global_ = load(*file, nullptr, nullptr);
  }

  frame.own_next = parent != nullptr ? parent->own_above : -1;
  frame.own_above = frame.own ? index : frame.own_next;
  frame.git_next = (parent != nullptr && !frame.has_git) ? parent->git_above : -1;
  frame.git_above = frame.git ? index : frame.git_next;
  if (frame.absolute && (frame.own || frame.git || frame.exclude || (use_git && frame.has_git))) {
    need_absolute_ = true;
  }
  frames_.push_back(std::move(frame));
}

WalkResult<void> Walk::add_ancestors(bool root_has_git) {
  char* resolved = realpath(root_.c_str(), nullptr);
  if (resolved == nullptr) return {};
  const std::string real = resolved;
  std::free(resolved);
  if (real.empty() || real.front() != '/' || real == "/") return {};
  absolute_ = real;

  // The ancestors from "/" down to the root's parent.
  std::vector<std::string> dirs;
  for (std::size_t pos = real.find('/', 1); pos != std::string::npos;
       pos = real.find('/', pos + 1)) {
    dirs.push_back(real.substr(0, pos));
  }
  dirs.insert(dirs.begin(), "/");

  // Whether each ancestor is a repository top; .gitignore files count only at
  // or below the nearest one, and not at all when the root is a top itself.
  std::vector<bool> has_git(dirs.size(), false);
  if (settings_.use_git_ignore && !root_has_git) {
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      struct stat st;
      has_git[i] = lstat(paths::join(dirs[i], ".git").c_str(), &st) == 0;
    }
  }

  std::vector<gitignore::InvalidLine> invalid;
  std::string invalid_file;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    Frame f;
    f.absolute = true;
    f.offset = dirs[i] == "/" ? 1 : dirs[i].size() + 1;
    f.has_git = has_git[i];
    push_frame(std::move(f), dirs[i], nullptr, &invalid, &invalid_file);
    if (!invalid.empty()) {
      const gitignore::InvalidLine& bad = invalid.front();
      return unexpected(WalkError{root_, "invalid ignore pattern in " +
                                             paths::display(invalid_file) + " on line " +
                                             std::to_string(bad.line_number) + ": " + bad.reason +
                                             ": " + paths::display(bad.line)});
    }
  }
  return {};
}

Verdict Walk::decide(bool is_dir) const {
  const Frame& top = frames_.back();
  for (int j = top.own_above; j >= 0; j = frames_[static_cast<std::size_t>(j)].own_next) {
    const Frame& f = frames_[static_cast<std::size_t>(j)];
    const Verdict v = f.own->matched(relative_for(f), is_dir);
    if (v != Verdict::None) return v;
  }
  if (!settings_.use_git_ignore || top.repo < 0) return Verdict::None;
  for (int j = top.git_above; j >= 0; j = frames_[static_cast<std::size_t>(j)].git_next) {
    const Frame& f = frames_[static_cast<std::size_t>(j)];
    const Verdict v = f.git->matched(relative_for(f), is_dir);
    if (v != Verdict::None) return v;
  }
  const Frame& repo = frames_[static_cast<std::size_t>(top.repo)];
  if (repo.exclude) {
    const Verdict v = repo.exclude->matched(relative_for(repo), is_dir);
    if (v != Verdict::None) return v;
  }
  if (global_) return global_->matched(relative_for(repo), is_dir);
  return Verdict::None;
}

WalkResult<std::vector<std::string>> Walk::run() {
  std::vector<std::string> out;
  // One listing per depth, reused by every directory at that depth.
  std::vector<std::unique_ptr<Listing>> levels;
  levels.push_back(std::make_unique<Listing>());
  if (const int error =
          read_listing(root_.c_str(), false, settings_.ignore_file_name, *levels[0])) {
    return unexpected(WalkError{root_, io_message(root_, error)});
  }

  if (auto r = add_ancestors(levels[0]->has_git); !r) return unexpected(std::move(r).error());

  path_ = root_;
  if (path_.back() != '/') path_.push_back('/');
  if (need_absolute_) absolute_.push_back('/');
  levels[0]->path_length = path_.size();
  levels[0]->absolute_length = absolute_.size();

  Frame root_frame;
  root_frame.offset = path_.size();
  root_frame.has_git = settings_.use_git_ignore && levels[0]->has_git;
  push_frame(std::move(root_frame), root_, levels[0].get(), nullptr, nullptr);

  std::size_t depth = 0;
  while (true) {
    Listing& listing = *levels[depth];
    if (listing.next == listing.entries.size()) {
      if (depth == 0) break;
      frames_.pop_back();
      --depth;
      continue;
    }
    const Listing::Entry& entry = listing.entries[listing.next++];
    const std::string_view name = listing.name(entry);
    path_.resize(listing.path_length);
    path_.append(name);
    if (need_absolute_) {
      absolute_.resize(listing.absolute_length);
      absolute_.append(name);
    }

    std::optional<EntryType> type = entry_type_of_dirent(entry.type);
    if (!type) {
      struct stat st;
      if (lstat(path_.c_str(), &st) != 0) {
        const int error = errno;
        return unexpected(WalkError{path_, io_message(path_, error)});
      }
      type = entry_type_of_mode(st.st_mode);
    }
    const bool is_dir = *type == EntryType::Directory;

    const Verdict verdict = decide(is_dir);
    if (verdict == Verdict::Ignore) continue;
    if (verdict == Verdict::None && settings_.skip_hidden && name.front() == '.') continue;
    if (settings_.entry_filter && !settings_.entry_filter(WalkEntry{path_, *type})) continue;

    if (!is_dir) {
      out.push_back(path_);
      continue;
    }
    if (levels.size() == depth + 1) levels.push_back(std::make_unique<Listing>());
    Listing& child = *levels[depth + 1];
    if (const int error = read_listing(path_.c_str(), true, settings_.ignore_file_name, child)) {
      return unexpected(WalkError{root_, io_message(path_, error)});
    }
    const std::string dir_path = path_;
    path_.push_back('/');
    child.path_length = path_.size();
    if (need_absolute_) {
      absolute_.push_back('/');
      child.absolute_length = absolute_.size();
    }
    Frame frame;
    frame.offset = path_.size();
    frame.has_git = settings_.use_git_ignore && child.has_git;
    push_frame(std::move(frame), dir_path, &child, nullptr, nullptr);
    ++depth;
  }
  return out;
}

}  // namespace

WalkResult<std::vector<std::string>> vault_contents(const std::string& root,
                                                    const WalkSettings& settings) {
  struct stat st;
  if (lstat(root.c_str(), &st) != 0) {
    const int error = errno;
    return unexpected(WalkError{root, io_message(root, error)});
  }
  // A root given as a link to a directory is walked; any other non-directory
  // root is the whole list, whatever the rules say.
  bool is_dir = S_ISDIR(st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    is_dir = stat(root.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  }
  if (!is_dir) return std::vector<std::string>{root};
  Walk walk(root, settings);
  return walk.run();
}

}  // namespace tarnwick
