#include "support/round_trip.hpp"

#include <algorithm>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "markdown/writer.hpp"

namespace tarnwick::testing {

namespace {

bool is_inline_element(MdElementKind k) {
  return k == MdElementKind::Emphasis || k == MdElementKind::StrongEmphasis ||
         k == MdElementKind::Strikethrough || k == MdElementKind::Link ||
         k == MdElementKind::Image;
}

bool is_reference_or_inline(LinkKind k) {
  return k == LinkKind::InlineLink || k == LinkKind::FullReference ||
         k == LinkKind::CollapsedReference || k == LinkKind::ShortcutReference;
}

void trim_end(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

}  // namespace

MdEventList normalise_for_round_trip(const MdEventList& events) {
  // Pass 1: breaks in headings become spaces, link kinds and code forms
  // are unified, and adjacent texts (and HTML lines) are joined.
  MdEventList joined;
  joined.reserve(events.size());
  int heading_depth = 0;
  for (const MdEvent& e : events) {
    MdEvent copy = event_to_owned(e);
    if (copy.kind == MdEventKind::ElementStart) {
      MdElement& el = copy.element.edit();
      if (el.kind == MdElementKind::Heading) ++heading_depth;
      if ((el.kind == MdElementKind::Link || el.kind == MdElementKind::Image) &&
          is_reference_or_inline(el.link_kind)) {
        el.link_kind = LinkKind::InlineLink;
        el.set_ref_label(MdText());
      }
      if (el.kind == MdElementKind::CodeBlock && el.form == CodeBlockForm::Indented) {
        el.form = CodeBlockForm::Fenced;
        el.set_info_string(MdText());
      }
    }
    if (copy.kind == MdEventKind::ElementEnd && copy.end.kind == MdElementKind::Heading) {
      --heading_depth;
    }
    if (heading_depth > 0 &&
        (copy.kind == MdEventKind::SoftLineBreak || copy.kind == MdEventKind::HardLineBreak)) {
      copy = MdEvent::text_event(MdText::owned(" "));
    }
    const bool joins = (copy.kind == MdEventKind::Text || copy.kind == MdEventKind::HtmlBlockText) &&
                       !joined.empty() && joined.back().kind == copy.kind;
    if (joins) {
      joined.back().text =
          MdText::owned(std::string(joined.back().text.view()) + std::string(copy.text.view()));
      continue;
    }
    joined.push_back(std::move(copy));
  }
  // A code block's text ends with a line feed.
  for (std::size_t i = 0; i + 1 < joined.size(); ++i) {
    if (joined[i].kind == MdEventKind::Text && joined[i + 1].kind == MdEventKind::ElementEnd &&
        joined[i + 1].end.kind == MdElementKind::CodeBlock && !joined[i].text.view().ends_with('\n')) {
      joined[i].text = MdText::owned(std::string(joined[i].text.view()) + "\n");
    }
  }
  // Pass 2: blanks the reader strips go; texts left empty go with them.
  MdEventList out;
  out.reserve(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) {
    MdEvent& e = joined[i];
    const bool in_code = i > 0 && joined[i - 1].kind == MdEventKind::ElementStart &&
                         joined[i - 1].element->kind == MdElementKind::CodeBlock;
    if (e.kind == MdEventKind::Text && !in_code) {
      std::string t(e.text.view());
      if (i + 1 < joined.size()) {
        const MdEvent& next = joined[i + 1];
        if (next.kind == MdEventKind::SoftLineBreak || next.kind == MdEventKind::HardLineBreak ||
            (next.kind == MdEventKind::ElementEnd && !is_inline_element(next.end.kind))) {
          trim_end(t);
        }
      } else {
        trim_end(t);
      }
      if (i > 0 && joined[i - 1].kind == MdEventKind::ElementStart &&
          (joined[i - 1].element->kind == MdElementKind::Heading ||
           joined[i - 1].element->kind == MdElementKind::TableCell)) {
        t.erase(0, t.find_first_not_of(" \t") == std::string::npos ? t.size()
                                                                   : t.find_first_not_of(" \t"));
      }
      if (t.empty()) continue;
      e.text = MdText::owned(t);
    }
    out.push_back(std::move(e));
  }
  return out;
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
