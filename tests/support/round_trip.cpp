#include "support/round_trip.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "markdown/writer_check.hpp"

namespace tarnwick::testing {

MdEventList normalise_for_round_trip(const MdEventList& events) {
  return md::normalise_for_round_trip(events);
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
