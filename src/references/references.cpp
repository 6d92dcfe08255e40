// Splitting reference texts. The expression is compiled on first use by
// whichever thread gets there first (a function-local static, so the others
// wait for it) and then only read: RE2 matches concurrently on one compiled
// object, with its scratch space per call.
#include "references/references.hpp"

#include <re2/re2.h>

#include <array>

#include "util/invariant.hpp"
#include "util/unicode.hpp"

namespace tarnwick {
namespace {

// The group numbers of the three named parts, looked up once by name so that
// the expression's text stays the one source of truth.
struct CompiledReferenceExpression {
  RE2 re;
  int file_group = 0;
  int section_group = 0;
  int label_group = 0;
  int group_count = 0;

  CompiledReferenceExpression()
      : re(re2::StringPiece(TARNWICK_NOTE_LINK_RE.data(), TARNWICK_NOTE_LINK_RE.size()),
           options()) {
    if (!re.ok()) invariant_stop("The note reference expression does not compile");
    const auto& names = re.NamedCapturingGroups();
    const auto group = [&names](const char* name) {
      const auto it = names.find(name);
      if (it == names.end()) invariant_stop("The note reference expression lacks a named group");
      return it->second;
    };
    file_group = group("file");
    section_group = group("section");
    label_group = group("label");
    group_count = re.NumberOfCapturingGroups();
  }

  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_log_errors(false);
    // Perl syntax (the default): "^" and "$" match only at the ends of the
    // text, "." excludes the line feed, lazy quantifiers, leftmost-first.
    o.set_longest_match(false);
    o.set_dot_nl(false);
    return o;
  }
};

const CompiledReferenceExpression& reference_expression() {
  static const CompiledReferenceExpression compiled;
  return compiled;
}

std::optional<std::string_view> part(const re2::StringPiece& piece) {
  if (piece.data() == nullptr) return std::nullopt;
  return std::string_view(piece.data(), piece.size());
}

}  // namespace

std::optional<TarnwickNoteReference> TarnwickNoteReference::from_str(std::string_view text) {
  const CompiledReferenceExpression& expr = reference_expression();
  // The expression has five groups; room for the whole match and a few more
  // keeps this on the stack.
  std::array<re2::StringPiece, 8> groups;
  const int n = expr.group_count + 1;
  if (n > static_cast<int>(groups.size()))
    invariant_stop("The note reference expression has too many groups");
  const re2::StringPiece input(text.data(), text.size());
  if (!expr.re.Match(input, 0, input.size(), RE2::ANCHOR_BOTH, groups.data(), n)) {
    return std::nullopt;
  }
  TarnwickNoteReference reference;
  reference.file = part(groups[static_cast<std::size_t>(expr.file_group)]);
  reference.section = part(groups[static_cast<std::size_t>(expr.section_group)]);
  reference.label = part(groups[static_cast<std::size_t>(expr.label_group)]);
  if (reference.file) reference.file = unicode::trim_white_space(*reference.file);
  if (reference.section) reference.section = unicode::trim_white_space(*reference.section);
  return reference;
}

std::optional<std::string_view> TarnwickNoteReference::target_file() const {
  if (!file || file->empty()) return std::nullopt;
  return file;
}

std::string TarnwickNoteReference::display_text() const {
  if (label) return std::string(*label);
  if (file && section) {
    std::string out;
    out.reserve(file->size() + 3 + section->size());
    out.append(*file).append(" > ").append(*section);
    return out;
  }
  if (file) return std::string(*file);
  if (section) return std::string(*section);
  invariant_stop("Reference exists without file or section!");
}

}  // namespace tarnwick
