// One line of text for an event stream, so that a test's expected stream
// reads as one short string: `P T"a " Em T"b" /Em /P`.
//
// Tokens are separated by white space (any run of spaces, tabs or line
// feeds). Quoted texts use the JSON escapes of the event dump.
//
//   T"x"  borrowed text        O"x"  owned text
//   C"x"  code span            M"x"  inline math       D"x"  display math
//   R"x"  inline raw HTML      H"x"  HTML block line   F"x"  footnote reference
//   Soft  Hard  Rule           Task[x]  Task[ ]
//
// Element starts, each ended by `/` and its name (ends keep what an end keeps):
//   P  H1..H6 (/H2)  Quote  Quote:Warning (/Quote:Warning)  Html  Item
//   Code"info" (fenced; Code"" without info)  Code (indented)  both end /Code
//   List (bullets, /List)  List#3 (starting at 3, /List#)
//   Footnote"label"  Table[LCR-] (one letter per column; - unaligned)
//   Head  Row  Cell  Em  Strong  Del  Front (dashes)  Front+ (pluses, /Front+)
//   Link"dest"  Link"dest""title"  Link:Full"dest""title""ref"  and so Image;
//   the kind after the colon is Inline (left out), Full, Collapsed, Shortcut,
//   Uri or Email, and trailing empty texts are left out.
//
// Only a Text shows its storage, as in the event dump; every other text is
// read as borrowed.
#pragma once

#include <string>
#include <string_view>

#include "markdown/events.hpp"

namespace tarnwick::testing {

// The stream in the notation, tokens joined by one space.
std::string notation(const MdEventList& events);

// The stream that `text` writes, or false with `error` naming the first
// token that cannot be read. Borrowed texts point into storage that lives
// as long as the test program.
bool parse_notation(std::string_view text, MdEventList& out, std::string& error);

// The stream that `text` writes; a malformed text throws std::invalid_argument,
// which fails the test that wrote it.
MdEventList from_notation(std::string_view text);

}  // namespace tarnwick::testing
