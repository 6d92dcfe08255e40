// Paths are byte strings with "/" as separator, used exactly as the command
// line or the walk delivers them: never canonicalised, never resolved against
// the file system. Comparisons go by components: repeated separators count as
// one, a trailing separator is ignored, "." counts only as the first
// component, a leading "/" is a root component and ".." is a component of its
// own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::paths {

enum class ComponentKind { Root, CurDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;  // a view into the path: "/", ".", ".." or the name
};

// The components of `path` in order.
std::vector<Component> components(std::string_view path);

// True when `a` and `b` have the same components.
bool equal(std::string_view a, std::string_view b);

// True when the components of `prefix` are the first components of `path`.
bool starts_with(std::string_view path, std::string_view prefix);

// `path` with the components of `prefix` removed from its front, the rest
// joined with "/"; nothing when `path` does not start with `prefix`.
std::optional<std::string> strip_prefix(std::string_view path, std::string_view prefix);

// `base` joined with `relative`: `relative` itself when it is absolute or when
// `base` is empty, otherwise `base`, a "/" unless `base` already ends with
// one, and `relative`.
std::string join(std::string_view base, std::string_view relative);

// The path without its last component (a view into `path`, trailing
// separators dropped), provided that component is an ordinary name, "." or
// ".."; nothing for a bare root or an empty path. A single-component relative
// path has the empty path as parent.
std::optional<std::string_view> parent(std::string_view path);

// The last component when it is an ordinary name (not "..", not a root).
std::optional<std::string_view> file_name(std::string_view path);

// The extension of the last component: the part after its last ".", provided
// that dot is not the name's first character. Nothing when there is no file
// name or no such dot.
std::optional<std::string_view> extension(std::string_view path);

// `path` as text for messages: invalid UTF-8 becomes U+FFFD and control
// characters are escaped (utf8::printable). Never for building a path.
std::string display(std::string_view path);

// True when `path` begins with "/".
inline bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// True when the components of `path` are just its "/"-separated parts after
// a leading "/": no repeated or trailing separator, no "." or "..". Such a
// path (every path the walk lists is one) can be taken apart at its
// separators without building its components.
bool has_plain_parts(std::string_view path);

}  // namespace tarnwick::paths
