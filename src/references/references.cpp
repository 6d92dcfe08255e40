// Placeholder until the expression-based split lands.
#include "references/references.hpp"

#include "util/invariant.hpp"

namespace tarnwick {

std::optional<TarnwickNoteReference> TarnwickNoteReference::from_str(std::string_view text) {
  TarnwickNoteReference r;
  if (!text.empty()) r.file = text;
  return r;
}

std::string TarnwickNoteReference::display_text() const {
  if (label) return std::string(*label);
  if (file && section) return std::string(*file) + " > " + std::string(*section);
  if (file) return std::string(*file);
  if (section) return std::string(*section);
  invariant_stop("Reference exists without file or section!");
}

}  // namespace tarnwick
