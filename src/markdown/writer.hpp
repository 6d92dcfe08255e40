// The Markdown writer: one pass over a note's events with a look-ahead of one,
// appending to a single output text in the program's fixed CommonMark style.
#pragma once

#include <string>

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
  int breaks_after_list = 2;
  int breaks_after_block_quote = 2;
  int breaks_after_other = 1;
  char fence_char = '`';
  int fence_length = 4;
  char bullet_char = '*';
  char ordered_delimiter = '.';
  const char* emphasis_token = "*";
  const char* strong_token = "**";
};

// The program's one style.
inline constexpr WriterStyle WRITER_STYLE{};

// Why the writer rejected an event list (it was not well nested).
struct WriterError {
  std::string message;
};

// The CommonMark text of `events`, or a WriterError for a heading started
// inside a heading, a heading end without its start, or a link or image end
// without its start.
Result<std::string, WriterError> render_markdown(const MdEventList& events,
                                                 const WriterStyle& style);

}  // namespace tarnwick
