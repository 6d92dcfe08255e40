// The note reference syntax: «[[file#section|label]]», and the same behind
// «!» for an embed. A reference text splits into three optional parts with
// one regular expression, compiled once per process and shared read-only by
// every worker. The parts are views into the reference text, so splitting
// allocates nothing; the caller keeps the text alive while it uses them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The expression that splits a reference text. Every group is optional and
// lazy, and matching is leftmost-first: `file` is the longest leading run
// without "#" or "|", `section` ends at the first "|" that has a character
// after it, `label` is the rest. "." never matches a line feed and "$" only
// matches at the very end.
inline constexpr std::string_view TARNWICK_NOTE_LINK_RE =
    R"(^(?P<file>[^#|]+)??(#(?P<section>.+?))??(\|(?P<label>.+?))??$)";

struct TarnwickNoteReference {
  std::optional<std::string_view> file;     // «Note», «sub/Note.md»
  std::optional<std::string_view> section;  // «Intro» in «Note#Intro»
  std::optional<std::string_view> label;    // «see here» in «Note|see here»

  // Splits `text` with TARNWICK_NOTE_LINK_RE. `file` and `section` are trimmed
  // of White_Space characters (a part of only white space stays present, as
  // an empty view); `label` is kept exactly as written. Nothing when the
  // expression does not match (Note#, Note|, a lone # or |, a section or
  // label with a line feed, text that is not UTF-8): such a text is no
  // reference and stays in the note as written, with no warning.
  static std::optional<TarnwickNoteReference> from_str(std::string_view text);

  // The file the reference points to, or nothing when it points into the
  // note that contains it: `file` absent, or present but empty (white space
  // before "#", as in « #Intro»). Link resolution and embeds both go by this,
  // so an empty file part never resolves to some arbitrary vault entry.
  std::optional<std::string_view> target_file() const;

  // The label, else "file > section", else the file, else the section. An
  // empty `file` still counts as present here (« #Intro» shows as « > Intro»).
  // A reference with none of the parts stops the program ("Reference exists
  // without file or section!"); only an empty text yields one, and the
  // scanner never passes an empty text.
  std::string display_text() const;
};

}  // namespace tarnwick
