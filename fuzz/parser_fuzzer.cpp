// Parses arbitrary text as Markdown and checks the event invariants: starts
// and ends well nested and matching, no empty Text, no Text spanning a line
// end outside code and HTML blocks, every borrowed text a view into the
// source or the entity table. The first byte chooses the settings (the note
// settings or plain CommonMark, and a random set of switches); the rest is
// the text, made valid UTF-8 first because the parser is only ever given
// valid UTF-8. Owning every event must leave the stream equal.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "support/event_invariants.hpp"
#include "util/invariant.hpp"
#include "util/utf8.hpp"

namespace {

using namespace tarnwick;

// Inputs larger than this reach nothing smaller ones cannot, and the cap
// keeps each execution quick.
constexpr std::size_t MAX_INPUT_BYTES = 64 * 1024;

ParserOptions pick_options(std::uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return NOTE_PARSER_OPTIONS;
    case 1:
      return NOTE_CONVERSION_OPTIONS;
    case 2:
      return ParserOptions{};
    default: {
      ParserOptions o;
      o.tables = (choice & 0x04) != 0;
      o.footnotes = (choice & 0x08) != 0;
      o.strikethrough = (choice & 0x10) != 0;
      o.task_lists = (choice & 0x20) != 0;
      o.frontmatter_dashes = (choice & 0x40) != 0;
      o.math = (choice & 0x80) != 0;
      o.alerts = (choice & 0x0C) == 0x0C;
      o.wiki_references = (choice & 0x30) == 0x30;
      return o;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > MAX_INPUT_BYTES) return 0;
  FuzzedDataProvider in(data, size);
  const ParserOptions options = pick_options(in.ConsumeIntegral<std::uint8_t>());
  std::string text = in.ConsumeRemainingBytesAsString();
  if (!utf8::is_valid(text)) text = utf8::lossy(text);

  const MdEventList events = parse_markdown(text, options);
  const std::string problem = testing::check_event_invariants(text, events);
  if (!problem.empty()) invariant_stop("parser event invariant broken: " + problem);
  for (const MdEvent& e : events) {
    if (!(event_to_owned(e) == e)) invariant_stop("owned event differs: " + dump_event(e));
  }
  return 0;
}
