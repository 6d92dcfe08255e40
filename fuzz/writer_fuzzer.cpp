// Feeds the writer two kinds of input. Most inputs are taken as a note:
// parsed with the note settings and written back, which must never crash and
// never be rejected (the parser only makes well-nested lists, and never a
// heading inside a heading), and the written text must parse back to the
// same events, up to the writer's normalisations (tests/support/round_trip). Inputs whose first byte is 0xFF instead drive a
// builder that makes an arbitrary well-nested event list, with any element
// inside any other (as embeds and postprocessors may splice them) and texts
// of any characters; the writer must write it or reject it with one of its
// failures, and never crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/parser.hpp"
#include "markdown/writer.hpp"
#include "support/round_trip.hpp"
#include "util/invariant.hpp"
#include "util/utf8.hpp"

namespace {

using namespace tarnwick;

// Notes larger than this add nothing that smaller ones cannot reach, and the
// cap keeps each execution quick.
constexpr std::size_t MAX_INPUT_BYTES = 64 * 1024;
// A built list deeper than this only repeats prefixes; it keeps each
// execution quick (the output grows with depth times lines).
constexpr std::size_t MAX_BUILT_DEPTH = 64;
constexpr std::size_t MAX_BUILT_EVENTS = 4096;

constexpr MdEventKind LEAVES[] = {
    MdEventKind::Text,          MdEventKind::CodeSpan,      MdEventKind::MathInline,
    MdEventKind::MathDisplay,   MdEventKind::HtmlBlockText, MdEventKind::RawHtml,
    MdEventKind::FootnoteRef,   MdEventKind::SoftLineBreak, MdEventKind::HardLineBreak,
    MdEventKind::ThematicBreak, MdEventKind::TaskMarker,
};

MdElement pick_element(FuzzedDataProvider& in) {
  auto text = [&]() { return MdText::owned(in.ConsumeRandomLengthString(16)); };
  const auto kind = static_cast<MdElementKind>(
      in.ConsumeIntegralInRange<int>(0, static_cast<int>(MdElementKind::FrontmatterBlock)));
  switch (kind) {
    case MdElementKind::Heading:
      return MdElement::heading(in.ConsumeIntegralInRange<std::uint8_t>(1, 6));
    case MdElementKind::BlockQuote:
      if (in.ConsumeBool()) return MdElement::block_quote(std::nullopt);
      return MdElement::block_quote(static_cast<CalloutKind>(in.ConsumeIntegralInRange<int>(0, 4)));
    case MdElementKind::CodeBlock:
      if (in.ConsumeBool()) return MdElement::indented_code();
      return MdElement::fenced_code(text());
    case MdElementKind::List:
      if (in.ConsumeBool()) return MdElement::list(std::nullopt);
      return MdElement::list(in.ConsumeIntegral<std::uint64_t>());
    case MdElementKind::FootnoteDefinition:
      return MdElement::footnote_definition(text());
    case MdElementKind::Table: {
      std::vector<ColumnAlignment> alignments(in.ConsumeIntegralInRange<std::size_t>(0, 5));
      for (ColumnAlignment& a : alignments) {
        a = static_cast<ColumnAlignment>(in.ConsumeIntegralInRange<int>(0, 3));
      }
      return MdElement::table(std::move(alignments));
    }
    case MdElementKind::Link:
    case MdElementKind::Image: {
      const auto link_kind = static_cast<LinkKind>(in.ConsumeIntegralInRange<int>(0, 5));
      MdText destination = text();
      MdText title = text();
      MdText label = text();
      return kind == MdElementKind::Link ? MdElement::link(link_kind, std::move(destination),
                                                           std::move(title), std::move(label))
                                         : MdElement::image(link_kind, std::move(destination),
                                                            std::move(title), std::move(label));
    }
    case MdElementKind::FrontmatterBlock:
      return MdElement::frontmatter(FrontmatterDelimiter::Dashes);
    default:
      return MdElement::of(kind);
  }
}

MdEventList build_events(FuzzedDataProvider& in) {
  MdEventList events;
  std::vector<MdElementEnd> open;
  while (in.remaining_bytes() > 0 && events.size() < MAX_BUILT_EVENTS) {
    const int action = in.ConsumeIntegralInRange<int>(0, 2);
    if (action == 0 && open.size() < MAX_BUILT_DEPTH) {
      MdElement element = pick_element(in);
      open.push_back(element.end());
      events.push_back(MdEvent::start_of(std::move(element)));
    } else if (action == 1 && !open.empty()) {
      events.push_back(MdEvent::end_of(open.back()));
      open.pop_back();
    } else {
      const MdEventKind kind =
          LEAVES[in.ConsumeIntegralInRange<std::size_t>(0, std::size(LEAVES) - 1)];
      if (kind == MdEventKind::TaskMarker) {
        events.push_back(MdEvent::task_marker(in.ConsumeBool()));
      } else if (kind == MdEventKind::SoftLineBreak || kind == MdEventKind::HardLineBreak ||
                 kind == MdEventKind::ThematicBreak) {
        events.push_back(MdEvent::plain(kind));
      } else {
        events.push_back(MdEvent::with_text(kind, MdText::owned(in.ConsumeRandomLengthString(32))));
      }
    }
  }
  while (!open.empty()) {
    events.push_back(MdEvent::end_of(open.back()));
    open.pop_back();
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > MAX_INPUT_BYTES) return 0;
  if (size > 0 && data[0] == 0xFF) {
    FuzzedDataProvider in(data + 1, size - 1);
    const MdEventList events = build_events(in);
    auto written = render_markdown(events, WRITER_STYLE);
    if (!written && written.error().message.empty()) {
      invariant_stop("writer failure without a message");
    }
    return 0;
  }
  std::string note(reinterpret_cast<const char*>(data), size);
  if (!utf8::is_valid(note)) note = utf8::lossy(note);
  const MdEventList events =
      testing::without_frontmatter(parse_markdown(note, NOTE_PARSER_OPTIONS));
  const std::string failure = testing::round_trip_failure(events);
  if (!failure.empty()) invariant_stop("the written note reads back otherwise:\n" + failure);
  auto written = render_markdown(events, WRITER_STYLE);
  if (!written) invariant_stop("the writer rejected a parsed note: " + written.error().message);
  // What was written is a note too: it must parse and be written again.
  const MdEventList again = parse_markdown(*written, NOTE_PARSER_OPTIONS);
  auto rewritten = render_markdown(again, WRITER_STYLE);
  if (!rewritten)
    invariant_stop("the writer rejected a written note: " + rewritten.error().message);
  return 0;
}
