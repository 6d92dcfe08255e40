// The CommonMark parser: a note's whole text in, its event stream out. It has
// no failure path: every text is Markdown, and constructs that do not
// complete fall back to text. Texts are borrowed from the input wherever they
// are slices of it, so the input must outlive the events (or the events be
// made owned with event_to_owned).
#pragma once

#include <functional>
#include <string_view>

#include "markdown/events.hpp"

namespace tarnwick {

// Extension switches. With all of them off the parser is plain CommonMark.
struct ParserOptions {
  bool tables = false;              // pipe tables with a delimiter row
  bool footnotes = false;           // «[^x]: ...» definitions and «[^x]» references
  bool strikethrough = false;       // «~a~», «~~a~~»
  bool task_lists = false;          // «- [x] item»
  bool frontmatter_dashes = false;  // a «---» YAML block on the note's first line
  bool math = false;                // «$x$», «$$x$$»
  bool alerts = false;              // «> [!NOTE]» block-quote alert tags
  // «[[x]]», «![[x]]»: the brackets and the text up to the first «]]» of the
  // line, taken as written and delivered as five texts («[» or «![», «[»,
  // the text, «]», «]»), binding like a code span. Set only by the note
  // conversion, whose reference scanner reads them; the event streams of
  // NOTE_PARSER_OPTIONS do not have it.
  bool wiki_references = false;
  // A note whose first line is «---» and whose second line is blank: asked
  // with the text of the lines up to the closing line (the blank one
  // included) whether they are the note's frontmatter after all. Null, or a
  // false answer: they are ordinary Markdown. The parser itself reads no
  // YAML; the note conversion answers with the frontmatter decoder.
  bool (*frontmatter_after_blank)(std::string_view text) = nullptr;
};

// The one fixed set of switches used for every note.
inline constexpr ParserOptions NOTE_PARSER_OPTIONS = [] {
  ParserOptions o;
  o.tables = true;
  o.footnotes = true;
  o.strikethrough = true;
  o.task_lists = true;
  o.frontmatter_dashes = true;
  o.math = true;
  o.alerts = true;
  return o;
}();

// The note settings with references and embeds read as units, as the note
// conversion parses (which also answers frontmatter_after_blank).
inline constexpr ParserOptions NOTE_CONVERSION_OPTIONS = [] {
  ParserOptions o = NOTE_PARSER_OPTIONS;
  o.wiki_references = true;
  return o;
}();

// Parses `text` (valid UTF-8) into its events, appended to `out` in document
// order.
void parse_markdown(std::string_view text, const ParserOptions& options, MdEventList& out);

// Convenience form returning a fresh list.
MdEventList parse_markdown(std::string_view text, const ParserOptions& options);

// Takes a note's events a piece at a time from parse_markdown_pieces. It may
// move events out of the list it is given; false stops the parse.
using MdEventSink = std::function<bool(MdEventList& events)>;

// Parses `text` like parse_markdown, but hands its events to `sink` in pieces
// instead of building one list, so that a consumer that reads them once never
// holds all of a long note's events. Each piece ends between two blocks (or
// two rows of a table) and holds at least PIECE_EVENTS events, except the
// last; the events of one paragraph always arrive in one piece. The list is
// emptied after each call. When the sink returns false, nothing more is
// parsed or delivered.
inline constexpr std::size_t PIECE_EVENTS = 4096;
void parse_markdown_pieces(std::string_view text, const ParserOptions& options,
                           const MdEventSink& sink);

}  // namespace tarnwick
