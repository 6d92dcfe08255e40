// The HTML tag grammar at both places that read it: a line holding only a
// tag starts an HTML block, and a tag inside a paragraph is raw HTML. One
// table of tag inputs is checked at both, so the two can never disagree
// again (as they once did on a vertical tab between a tag's parts).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "markdown/event_dump.hpp"
#include "markdown/inline_scanners.hpp"
#include "markdown/parser.hpp"

namespace tarnwick {
namespace {

struct TagCase {
  std::string_view tag;
  bool is_tag;
};

constexpr TagCase TAG_CASES[] = {
    {"<a>", true},
    {"<a/>", true},
    {"<a />", true},
    {"<x-y2>", true},
    {"<a b>", true},
    {"<a\tb>", true},
    {"<a b=c>", true},
    {"<a b = 'c d'>", true},
    {"<a b=\"c'd>\">", true},
    {"<a _b:c.d-e=\"\" f>", true},
    {"<a b=x\vy>", true},  // an unquoted value may hold a vertical tab
    {"</a>", true},
    {"</a  >", true},
    {"<a\nb>", true},  // one line end may stand between a tag's parts
    {"<a \nb='c'\n/>", true},
    {"<a\vx>", false},  // vertical tab and form feed are not white space in a tag
    {"<a\fx>", false},
    {"<a\v>", false},
    {"</a\f>", false},
    {"<1a>", false},
    {"< a>", false},
    {"<a b=>", false},
    {"<a b='c>", false},
    {"<ab=c>", false},
    {"<a b=c`>", false},
    {"<a b='x'c>", false},
    {"<a/ >", false},
    {"</a b>", false},
    {"<a b\n\nc>", false},  // two line ends are a paragraph break, not white space
};

// Whether `events` hold an HTML block, and the text of its first raw HTML.
bool has_html_block(const MdEventList& events) {
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::HtmlBlock) {
      return true;
    }
  }
  return false;
}
std::string first_raw_html(const MdEventList& events) {
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::RawHtml) return std::string(e.text.view());
  }
  return "";
}

TEST(HtmlTagGrammar, SameAtBlockStartAndInline) {
  for (const TagCase& c : TAG_CASES) {
    const std::string tag(c.tag);
    SCOPED_TRACE(dump_json_string(tag));
    // The scanner itself.
    const std::size_t end = tag[1] == '/' ? md::scan_closing_tag(tag, 0) : md::scan_open_tag(tag, 0);
    EXPECT_EQ(end, c.is_tag ? tag.size() : 0u);
    // A line holding only the tag opens an HTML block; a tag that spans
    // lines cannot, since a block start reads one line.
    const bool one_line = tag.find('\n') == std::string::npos;
    const std::string alone = tag + "\n";
    EXPECT_EQ(has_html_block(parse_markdown(alone, NOTE_PARSER_OPTIONS)), c.is_tag && one_line);
    // Inside a paragraph the tag is raw HTML.
    const std::string inside = "x " + tag + " y\n";
    EXPECT_EQ(first_raw_html(parse_markdown(inside, NOTE_PARSER_OPTIONS)), c.is_tag ? tag : "");
  }
}

}  // namespace
}  // namespace tarnwick
