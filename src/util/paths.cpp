/*
 * Splits byte paths into components and answers questions about them. components does the
 * splitting; equal, starts_with, strip_prefix, parent and file_name work on its list, and
 * extension builds on file_name, while join and has_plain_parts look at the raw bytes. Component
 * texts are views into the caller's path, so a returned view must not outlive those bytes.
 */
#include "util/paths.hpp"

#include "util/utf8.hpp"

namespace tarnwick::paths {

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({ComponentKind::Root, path.substr(0, 1)});
    pos = 1;
  }
  // After a root this starts false, so "/./a" gives the root and "a", while "./a/./b" gives ".",
  // "a" and "b".
  bool first = out.empty();
  while (pos < path.size()) {
    if (path[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(pos, end - pos);
    if (name == ".") {
      if (first) out.push_back({ComponentKind::CurDir, name});
    } else if (name == "..") {
      out.push_back({ComponentKind::ParentDir, name});
    } else {
      out.push_back({ComponentKind::Normal, name});
    }
    first = false;
    pos = end;
  }
  return out;
}

namespace {
bool same(const Component& a, const Component& b) { return a.kind == b.kind && a.text == b.text; }
}  // namespace

bool equal(std::string_view a, std::string_view b) {
  const auto ca = components(a);
  const auto cb = components(b);
  if (ca.size() != cb.size()) return false;
  for (std::size_t i = 0; i < ca.size(); ++i) {
    if (!same(ca[i], cb[i])) return false;
  }
  return true;
}

// Whole components are compared, so "a/b" is a prefix of "a/b/c" but not of "a/bc".
bool starts_with(std::string_view path, std::string_view prefix) {
  const auto cp = components(path);
  const auto cx = components(prefix);
  if (cx.size() > cp.size()) return false;
  for (std::size_t i = 0; i < cx.size(); ++i) {
    if (!same(cp[i], cx[i])) return false;
  }
  return true;
}

std::optional<std::string> strip_prefix(std::string_view path, std::string_view prefix) {
  const auto cp = components(path);
  const auto cx = components(prefix);
  if (cx.size() > cp.size()) return std::nullopt;
  for (std::size_t i = 0; i < cx.size(); ++i) {
    if (!same(cp[i], cx[i])) return std::nullopt;
  }
  // Stays empty when both paths have the same components, which is a match and differs from the
  // nothing returned above.
  std::string out;
  for (std::size_t i = cx.size(); i < cp.size(); ++i) {
    if (!out.empty()) out.push_back('/');
    out.append(cp[i].text);
  }
  return out;
}

std::string join(std::string_view base, std::string_view relative) {
  if (is_absolute(relative) || base.empty()) return std::string(relative);
  std::string out(base);
  if (out.back() != '/') out.push_back('/');
  out.append(relative);
  return out;
}

std::optional<std::string_view> parent(std::string_view path) {
  const auto comps = components(path);
  if (comps.empty() || comps.back().kind == ComponentKind::Root) return std::nullopt;
  if (comps.size() == 1) return path.substr(0, 0);
  const Component& before = comps[comps.size() - 2];
  // The distance between the two pointers is an offset only because the component's text is a view
  // into path. For "a//b/" the component before the last is "a", at offset 0 with length 1, so the
  // parent is "a"; for "/a" it is the root, so the parent is "/".
  const std::size_t end = static_cast<std::size_t>(before.text.data() - path.data()) + before.text.size();
  return path.substr(0, end);
}

std::optional<std::string_view> file_name(std::string_view path) {
  const auto comps = components(path);
  if (comps.empty() || comps.back().kind != ComponentKind::Normal) return std::nullopt;
  return comps.back().text;
}

std::optional<std::string_view> extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // So ".profile" has no extension and "a.tar.gz" has "gz", while "a." has an empty one, which is
  // not the same as none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string display(std::string_view path) { return utf8::printable(path); }

bool has_plain_parts(std::string_view path) {
  std::size_t at = is_absolute(path) ? 1 : 0;
  // Only two paths end here: the empty one, which passes, and a bare "/", which does not.
  if (at == path.size()) return path.empty();
  for (;;) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    // A trailing separator shows up as an empty part: for "a/" the second round starts at the
    // path's end and finds nothing there.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == path.size()) return true;
    at = end + 1;
  }
}

}  // namespace tarnwick::paths
