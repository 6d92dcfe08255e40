// The note reference syntax: «[[file#section|label]]» and the same behind
// «!» for an embed. A reference text is split into three optional parts,
// views into the text that the caller keeps alive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

struct TarnwickNoteReference {
  std::optional<std::string_view> file;
  std::optional<std::string_view> section;
  std::optional<std::string_view> label;

  // Splits `text` with TARNWICK_NOTE_LINK_RE; file and section are trimmed of
  // white space, the label is kept as written. Nothing when the expression
  // does not match (such a text is no reference and stays as written).
  static std::optional<TarnwickNoteReference> from_str(std::string_view text);

  // The label, else "file > section", else the file, else the section.
  std::string display_text() const;
};

// The expression that splits a reference text.
inline constexpr std::string_view TARNWICK_NOTE_LINK_RE =
    R"(^(?P<file>[^#|]+)??(#(?P<section>.+?))??(\|(?P<label>.+?))??$)";

}  // namespace tarnwick
