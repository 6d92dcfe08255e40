// Locating git's repository excludes and global excludes files. The config
// reader does not understand git's whole configuration syntax on purpose: it
// looks for the one key it needs on a line of its own, which is how that key
// is written in practice, and anything it cannot read counts as absent.
#include "walker/git_sources.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "util/files.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace tarnwick::gitsources {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first line of `text` (without its line end and surrounding blanks).
std::string_view first_line(std::string_view text) { return trim(text.substr(0, text.find('\n'))); }

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The git directory of the work tree `dir`: "dir/.git" when it is a
// directory, else the target of the "gitdir: " line in the ".git" file.
std::optional<std::string> git_dir(const std::string& dir) {
  const std::string dot_git = paths::join(dir, ".git");
  struct stat st;
  if (stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  const auto contents = files::read_file(dot_git);
  if (!contents) return std::nullopt;
  std::string_view line = first_line(*contents);
  constexpr std::string_view prefix = "gitdir:";
  if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
  line = trim(line.substr(prefix.size()));
  if (line.empty()) return std::nullopt;
  return paths::join(dir, line);
}

}  // namespace

std::optional<std::string> repository_excludes_path(const std::string& dir) {
  const std::optional<std::string> gd = git_dir(dir);
  if (!gd) return std::nullopt;
  std::string common = *gd;
  if (const auto c = files::read_file(paths::join(*gd, "commondir"))) {
    const std::string_view line = first_line(*c);
    if (!line.empty()) common = paths::join(*gd, line);
  }
  return paths::join(common, "info/exclude");
}

std::optional<std::string> home_directory() {
  if (std::optional<std::string> home = env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd pw;
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr || *result->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(result->pw_dir);
}

std::optional<std::string> excludes_file_from_config(std::string_view config,
                                                     std::string_view home) {
  while (!config.empty()) {
    const std::size_t eol = config.find('\n');
    std::string_view line = trim(config.substr(0, eol));
    config.remove_prefix(eol == std::string_view::npos ? config.size() : eol + 1);

    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!unicode::equals_ignoring_ascii_case(trim(line.substr(0, eq)), "excludesfile")) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty()) continue;
    bool blank_inside = false;
    for (char c : value) blank_inside = blank_inside || is_blank(c) || c == '"';
    if (blank_inside) continue;

    std::string out;
    for (char c : value) {
      if (c == '~') {
        out.append(home);
      } else {
        out.push_back(c);
      }
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> global_excludes_path() {
  const std::optional<std::string> home = home_directory();
  std::optional<std::string> config_home = env("XDG_CONFIG_HOME");
  if (!config_home && home) config_home = paths::join(*home, ".config");
  const std::string_view home_text = home ? std::string_view(*home) : std::string_view();

  if (home) {
    if (const auto text = files::read_file(paths::join(*home, ".gitconfig"))) {
      if (auto named = excludes_file_from_config(*text, home_text)) return named;
    }
  }
  if (config_home) {
    if (const auto text = files::read_file(paths::join(*config_home, "git/config"))) {
      if (auto named = excludes_file_from_config(*text, home_text)) return named;
    }
    return paths::join(*config_home, "git/ignore");
  }
  return std::nullopt;
}

}  // namespace tarnwick::gitsources
