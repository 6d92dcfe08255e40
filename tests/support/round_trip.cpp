/*
 * Tests the Markdown writer by rendering events, parsing the text again and comparing both event
 * lists as dumped strings. Both lists are normalised before they are dumped, so permitted
 * differences never count. A note is first parsed and loses its frontmatter, then goes through the
 * same check, where an empty string means success. A separate path groups dumps by inline block,
 * to answer which blocks differ between two event lists.
 */
#include "support/round_trip.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "markdown/writer_check.hpp"

namespace tarnwick::testing {

namespace {

// These kinds can nest: a Paragraph inside a ListItem gets a group of its own, and events after
// its end belong to the ListItem again.
bool is_inline_block(MdElementKind k) {
  return k == MdElementKind::Paragraph || k == MdElementKind::Heading ||
         k == MdElementKind::TableCell || k == MdElementKind::ListItem;
}

// The dumped events of a normalised list, grouped by the innermost inline
// block that holds each of them (entry 0: those outside every inline block;
// entry k + 1: those of the k-th inline block, its own start and end
// included), and the kinds of the inline blocks in order.
struct Grouped {
  std::vector<std::vector<std::string>> groups;
  std::vector<MdElementKind> kinds;
};

// For an outer element holding a ListItem that holds a Paragraph with one text event, group 0 gets
// the outer start and end, group 1 the item's start and end, and group 2 the paragraph's three
// events; kinds is ListItem, Paragraph.
Grouped group_by_inline_block(const MdEventList& normalised) {
  Grouped g;
  g.groups.emplace_back();
  // Indices rather than references, since groups may reallocate as it grows.
  std::vector<std::size_t> owners{0};  // innermost inline block, as a group index
  std::vector<bool> opened_owner;      // per open element: whether it pushed an owner
  for (const MdEvent& e : normalised) {
    std::string dumped = dump_event(e);
    if (e.kind == MdEventKind::ElementStart) {
      const bool owner = is_inline_block(e.element->kind);
      if (owner) {
        g.kinds.push_back(e.element->kind);
        g.groups.emplace_back();
        owners.push_back(g.groups.size() - 1);
      }
      opened_owner.push_back(owner);
      g.groups[owners.back()].push_back(std::move(dumped));
      continue;
    }
    // An end event is filed before its owner is popped, so it lands in the block it closes.
    g.groups[owners.back()].push_back(std::move(dumped));
    if (e.kind == MdEventKind::ElementEnd && !opened_owner.empty()) {
      // Group 0 stays at the bottom, which keeps owners.back() valid.
      if (opened_owner.back() && owners.size() > 1) owners.pop_back();
      opened_owner.pop_back();
    }
  }
  return g;
}

}  // namespace

MdEventList normalise_for_round_trip(const MdEventList& events) {
  return md::normalise_for_round_trip(events);
}

std::optional<std::vector<md::BlockDifference>> inline_blocks_that_differ_by_dumps(
    const MdEventList& want, const MdEventList& got) {
  const Grouped a = group_by_inline_block(normalise_for_round_trip(want));
  const Grouped b = group_by_inline_block(normalise_for_round_trip(got));
  // Blocks are paired by position, so differing kinds or differing events outside the blocks give
  // no answer at all, unlike an empty list, which means no block differs. Equal kinds also mean
  // equal group counts, which keeps b.groups[k] in range below.
  if (a.kinds != b.kinds || a.groups.front() != b.groups.front()) return std::nullopt;
  std::vector<md::BlockDifference> differ;
  for (std::size_t k = 1; k < a.groups.size(); ++k) {
    const std::vector<std::string>& x = a.groups[k];
    const std::vector<std::string>& y = b.groups[k];
    if (x == y) continue;
    std::size_t same = 0;
    while (same < x.size() && same < y.size() && x[same] == y[same]) ++same;
    // k - 1 turns the group index into a block index. If group 2 first differs at its third event,
    // the entry is {1, 2}; if one group is a prefix of the other, the position is the shorter
    // length.
    differ.push_back({k - 1, same});
  }
  return differ;
}


std::string round_trip_dump(const MdEventList& events) {
  std::string out;
  for (const MdEvent& e : normalise_for_round_trip(events)) {
    out += dump_event(e);
    out += '\n';
  }
  return out;
}

namespace {

std::vector<std::string> dumped_lines(const MdEventList& events) {
  std::vector<std::string> lines;
  for (const MdEvent& e : normalise_for_round_trip(events)) lines.push_back(dump_event(e));
  return lines;
}

}  // namespace

MdEventList without_frontmatter(const MdEventList& events) {
  MdEventList out;
  out.reserve(events.size());
  int depth = 0;
  for (const MdEvent& e : events) {
    const bool start = e.kind == MdEventKind::ElementStart &&
                       e.element->kind == MdElementKind::FrontmatterBlock;
    const bool end = e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::FrontmatterBlock;
    // Raising depth before the test and lowering it after drops the block's own start and end
    // along with its contents.
    if (start) ++depth;
    if (depth == 0) out.push_back(e);
    if (end) --depth;
  }
  return out;
}

std::string round_trip_failure(const MdEventList& events) {
  Result<std::string, WriterError> written = render_markdown(events, WRITER_STYLE);
  if (!written) return "the writer rejected the events: " + written.error().message;
  const MdEventList again = parse_markdown(*written, NOTE_PARSER_OPTIONS);
  const std::vector<std::string> want = dumped_lines(events);
  const std::vector<std::string> got = dumped_lines(again);
  if (want == got) return {};
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  std::string report = "written:\n" + *written + "\n-- first difference at event " +
                       std::to_string(at) + "\n";
  // The guard keeps the unsigned subtraction from wrapping. With at = 5 the report shows events 2
  // to 8; with at = 1 it starts at 0.
  const std::size_t from = at >= 3 ? at - 3 : 0;
  report += "expected:\n";
  for (std::size_t i = from; i < std::min(want.size(), at + 4); ++i) report += "  " + want[i] + "\n";
  report += "read back:\n";
  for (std::size_t i = from; i < std::min(got.size(), at + 4); ++i) report += "  " + got[i] + "\n";
  return report;
}

std::string note_round_trip_failure(std::string_view note) {
  return round_trip_failure(without_frontmatter(parse_markdown(note, NOTE_PARSER_OPTIONS)));
}

}  // namespace tarnwick::testing
