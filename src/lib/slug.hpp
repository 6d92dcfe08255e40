// Section slugs: the anchor written after "#" in a link to a heading. A slug
// keeps ASCII letters (lower-cased) and digits and turns every other run of
// bytes into one "-"; characters beyond ASCII first become their ASCII
// transliteration, from a table generated into translit_table.inc by
// tools/gen_translit.py, so that «Über Größe» reads «uber-grosse».
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The anchor for a heading or section text: no leading dash, at most one dash
// in a row, one trailing dash removed, possibly empty. Invalid UTF-8 is read
// as U+FFFD. Pure; never fails; linear in the text.
std::string section_slug(std::string_view text);

// The ASCII transliteration of `cp` (U+0080 and above): a short text, maybe
// empty (combining marks), maybe with a trailing space («中» gives «Zhong »).
// Nothing for code points the table does not know or does not cover (above
// U+222DD); the slug writes "-" for those.
std::optional<std::string_view> transliterate(char32_t cp);

}  // namespace tarnwick
