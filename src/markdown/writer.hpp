// The Markdown writer: one pass over a note's events with a look-ahead of one,
// appending to a single output text in the program's fixed CommonMark style
// (ATX headings, "*" bullets, every ordered item numbered with the list's
// start, four-backtick fences, block quotes prefixed " > ", tables without
// padding, reference links kept as references with their definitions gathered
// at the end). Escaping is deliberately minimal: the parser cuts text events
// where inline syntax could begin, so a backslash before the first character
// of an event (and before a last "!" or "#" where the next thing would change
// its meaning, and before bars in tables) is enough to read back the same
// events. Where delimiter runs of emphasis and strikethrough could read
// otherwise, the written text is parsed again and the blocks that read
// otherwise are written another way (see render_markdown in writer.cpp).
#pragma once

#include <string>
#include <string_view>

#include "markdown/events.hpp"
#include "util/result.hpp"

namespace tarnwick {

// The constants of the output style.
struct WriterStyle {
  int breaks_after_heading = 2;
  int breaks_after_paragraph = 2;
  int breaks_after_code_block = 2;
  int breaks_after_html_block = 1;
  int breaks_after_table = 2;
  int breaks_after_thematic_break = 2;
  int breaks_after_list = 2;  // after an outermost list
  int breaks_after_block_quote = 2;
  int breaks_after_other = 1;  // after an item or a table row; before a nested list
  char fence_char = '`';
  int fence_length = 4;  // the shortest fence; longer when the code holds such a run
  char bullet_char = '*';
  char ordered_delimiter = '.';
  const char* emphasis_token = "*";
  const char* strong_token = "**";
};

// The program's one style.
inline constexpr WriterStyle WRITER_STYLE{};

// The characters that get a backslash when they begin a text event.
inline constexpr std::string_view ESCAPE_AT_START = "#\\_*<>`|[]";

// Why the writer rejected an event list (it was not well nested). The message
// names the offending event and its position in the list.
struct WriterError {
  std::string message;
};

// The CommonMark text of `events` (without a final line feed), or a
// WriterError, and no text, for a heading started inside a heading, a heading
// end without its start, or a link or image end without its start. Every other
// event list is written, well nested or not.
Result<std::string, WriterError> render_markdown(const MdEventList& events,
                                                 const WriterStyle& style);

}  // namespace tarnwick
