// Where git keeps the ignore rules that are not .gitignore files: the
// repository's own excludes file inside its git directory, and the user's
// global excludes file named by the git configuration. Every lookup here is
// best effort: a file that is missing, unreadable or malformed simply gives
// nothing, because git's own rules must never make an export fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::gitsources {

// The excludes file of the repository whose work tree top is `dir` (the
// directory holding ".git"): GITDIR/info/exclude, where GITDIR is dir/.git
// itself or, for a ".git" file, the directory its "gitdir: " line names
// (relative to `dir` when relative); a linked work tree uses the common
// git directory its "commondir" file names. Nothing when no git directory
// can be found.
std::optional<std::string> repository_excludes_path(const std::string& dir);

// The home directory: $HOME, or the password database's entry for the
// current user when HOME is unset or empty. Nothing when neither exists.
std::optional<std::string> home_directory();

// The file named by the first "excludesfile = value" line of a git
// configuration text (key in any case, any section, blanks around "=",
// value optionally in double quotes), every "~" replaced by `home`. Nothing
// when no line has that form.
std::optional<std::string> excludes_file_from_config(std::string_view config,
                                                     std::string_view home);

// The global excludes file: the one named in ~/.gitconfig, or failing that
// in $XDG_CONFIG_HOME/git/config (~/.config/git/config when the variable is
// unset or empty); with no such setting, $XDG_CONFIG_HOME/git/ignore
// (~/.config/git/ignore). Nothing when no location can be formed. Reads the
// environment, so call it from one thread at a time.
std::optional<std::string> global_excludes_path();

}  // namespace tarnwick::gitsources
