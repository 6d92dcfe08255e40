// md-events: prints the event stream of a Markdown file, one JSON object per
// line in the dump format, so that a stream can be looked at and compared
// while debugging the parser. Reads FILE, or standard input without one.
// With --commonmark every extension is off (plain CommonMark); otherwise the
// note parser settings apply.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"

namespace {

int usage() {
  std::fputs("usage: md-events [--commonmark] [FILE]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool commonmark = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--commonmark") {
      commonmark = true;
    } else if (arg == "-h" || arg == "--help") {
      return usage();
    } else if (path == nullptr && (arg == "-" || arg.empty() || arg[0] != '-')) {
      path = argv[i];
    } else {
      return usage();
    }
  }
  std::string text;
  if (path == nullptr || std::string_view(path) == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "md-events: cannot read %s\n", path);
      return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  const tarnwick::ParserOptions options =
      commonmark ? tarnwick::ParserOptions{} : tarnwick::NOTE_PARSER_OPTIONS;
  const tarnwick::MdEventList events = tarnwick::parse_markdown(text, options);
  std::string out;
  for (const tarnwick::MdEvent& event : events) {
    out += tarnwick::dump_event(event);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
