// Link resolution: the relative path from the root note's directory to the
// target, its percent-encoding, and the three events that stand for a
// reference (or the emphasised text and warning when nothing matches).
#include "lib/links.hpp"

#include <algorithm>
#include <vector>

#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

using paths::Component;
using paths::ComponentKind;

bool same_component(const Component& a, const Component& b) {
  return a.kind == b.kind && a.text == b.text;
}

void write_link_escaped(std::string& out, unsigned char byte) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[byte >> 4]);
  out.push_back(HEX[byte & 0x0F]);
}

// The bytes that would end or change a destination when a CommonMark reader
// (or a browser resolving the link) reads it back: space and control bytes
// and parentheses end it, "<" opens the bracketed form, "\\" escapes and "&"
// starts an entity reference, "#" and "?" start an anchor and a query (the
// anchor is appended after encoding, so every "#" here is part of a name),
// "%" starts an escape, and "|" ends a table cell around the link. A "$" or
// a backtick could close math or a code span that text before the link
// opens (those bind more tightly than links). Bytes from 0x80 are encoded so
// that the destination is ASCII.
bool in_link_escape_set(unsigned char byte) {
  switch (byte) {
    case '#':
    case '$':
    case '%':
    case '&':
    case '(':
    case ')':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '`':
    case '|':
      return true;
    default:
      return byte <= 0x20 || byte >= 0x7F;
  }
}

// relative_path for two paths with plain parts, both absolute or both not:
// past the parts they share, one ".." per part of the base left, then the
// rest of the target.
std::string relative_plain_path(std::string_view target, std::string_view base) {
  std::size_t t = !target.empty() && target.front() == '/' ? 1 : 0;
  std::size_t b = t;
  while (t < target.size() && b < base.size()) {
    std::size_t t_end = target.find('/', t);
    if (t_end == std::string_view::npos) t_end = target.size();
    std::size_t b_end = base.find('/', b);
    if (b_end == std::string_view::npos) b_end = base.size();
    if (target.substr(t, t_end - t) != base.substr(b, b_end - b)) break;
    t = t_end < target.size() ? t_end + 1 : t_end;
    b = b_end < base.size() ? b_end + 1 : b_end;
  }
  std::string out;
  if (b < base.size()) {
    const auto climbs = 1 + std::count(base.begin() + static_cast<std::ptrdiff_t>(b), base.end(), '/');
    for (std::ptrdiff_t i = 0; i < climbs; ++i) out.append(i == 0 ? ".." : "/..");
  }
  if (t < target.size()) {
    if (!out.empty()) out.push_back('/');
    out.append(target.substr(t));
  }
  return out;
}

}  // namespace

std::optional<std::string> relative_path(std::string_view target, std::string_view base) {
  if (paths::is_absolute(target) != paths::is_absolute(base)) {
    if (paths::is_absolute(target)) return std::string(target);
    return std::nullopt;
  }
  // The paths of the vault list are taken apart without building their
  // component lists.
  if (paths::has_plain_parts(target) && paths::has_plain_parts(base)) {
    return relative_plain_path(target, base);
  }
  const auto t = paths::components(target);
  const auto b = paths::components(base);
  std::vector<std::string_view> out;
  std::size_t ti = 0;
  std::size_t bi = 0;
  while (true) {
    if (ti == t.size() && bi == b.size()) break;
    if (bi == b.size()) {
      for (; ti < t.size(); ++ti) out.push_back(t[ti].text);
      break;
    }
    if (ti == t.size()) {
      out.push_back("..");
      ++bi;
      continue;
    }
    if (out.empty() && same_component(t[ti], b[bi])) {
      ++ti;
      ++bi;
      continue;
    }
    if (b[bi].kind == ComponentKind::CurDir) {
      out.push_back(t[ti].text);
      ++ti;
      ++bi;
      continue;
    }
    if (b[bi].kind == ComponentKind::ParentDir) return std::nullopt;
    // The paths part here: climb out of the rest of the base, then descend.
    for (; bi < b.size(); ++bi) out.push_back("..");
    for (; ti < t.size(); ++ti) out.push_back(t[ti].text);
    break;
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined.append(out[i]);
  }
  return joined;
}

std::string percent_encode_link(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_link_escape_set(byte)) {
      write_link_escaped(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string reference_warning(std::string_view problem, std::string_view reference,
                              std::string_view source) {
  std::string out = "Warning: ";
  out.append(problem);
  out.append("\n\tReference: '");
  out.append(utf8::printable(reference));
  out.append("'\n\tSource: '");
  out.append(paths::display(source));
  out.append("'\n\n");
  return out;
}

MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index, const LinkStyle& style,
                             const AnchorCache* anchors) {
  MdEventList out;
  out.reserve(3);
  const std::string* target = &context.current_note();
  if (const auto file = reference.target_file()) {
    target = index.lookup(*file);
    if (target == nullptr) {
      context.warn(reference_warning("Unable to find referenced note", *file,
                                     context.current_note()));
      out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Emphasis)));
      out.push_back(MdEvent::text_event(MdText::owned(reference.display_text())));
      out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Emphasis).end()));
      return out;
    }
  }
  const auto base = paths::parent(context.root_note());
  if (!base) invariant_stop("tarnwick content files should always have a parent");
  const auto relative = relative_path(*target, *base);
  if (!relative) {
    invariant_stop("should be able to build relative path when target file is found in vault");
  }
  std::string link_path = utf8::lossy(*relative);
  if (style.note_extension && link_path.ends_with(".md")) {
    const auto extension = paths::extension(*target);
    if (extension && *extension == "md") {
      link_path.resize(link_path.size() - 3);
      link_path += *style.note_extension;
    }
  }
  std::string destination = percent_encode_link(link_path);
  if (reference.section) {
    destination.push_back('#');
    // The export's own rule needs the target's headings only for a path.
    std::optional<std::string> anchor;
    if (anchors != nullptr && (style.slug_style != SlugStyle::Export ||
                               reference.section->find('#') != std::string_view::npos)) {
      anchor = anchors->anchor(*target, *reference.section);
    }
    destination.append(anchor ? *anchor : style_slug(style.slug_style, *reference.section));
  }
  const MdElement link = MdElement::link(LinkKind::InlineLink, MdText::owned(destination),
                                         MdText::owned(""), MdText::owned(""));
  out.push_back(MdEvent::start_of(link));
  out.push_back(MdEvent::text_event(MdText::owned(reference.display_text())));
  out.push_back(MdEvent::end_of(link.end()));
  return out;
}

}  // namespace tarnwick
