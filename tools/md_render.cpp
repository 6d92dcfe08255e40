// md-render: a developer tool that parses a Markdown file (or standard input)
// with the note parser settings and writes the events straight back in the
// program's style, so that what the writer makes of a construct can be seen
// in one command. No references are resolved and no frontmatter is decoded:
// this is the parser and the writer alone.
//
//   md-render [FILE]       the written text on standard output, one final line feed
//
// Exit status 0; 1 when the file cannot be read or the writer rejects the
// events (the reason on standard error); 2 on a malformed command line.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "markdown/parser.hpp"
#include "markdown/writer.hpp"

namespace {

bool read_all(std::FILE* file, std::string& out) {
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  return std::ferror(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && std::string(argv[1]).rfind("-", 0) == 0 && std::string(argv[1]) != "-")) {
    std::cerr << "usage: md-render [FILE]\n";
    return 2;
  }
  std::string text;
  if (argc == 2 && std::string(argv[1]) != "-") {
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    const bool ok = read_all(file, text);
    std::fclose(file);
    if (!ok) {
      std::cerr << argv[1] << ": read error\n";
      return 1;
    }
  } else if (!read_all(stdin, text)) {
    std::cerr << "standard input: read error\n";
    return 1;
  }

  const tarnwick::MdEventList events =
      tarnwick::parse_markdown(text, tarnwick::NOTE_PARSER_OPTIONS);
  auto written = tarnwick::render_markdown(events, tarnwick::WRITER_STYLE);
  if (!written) {
    std::cerr << "md-render: the writer rejected the events: " << written.error().message << "\n";
    return 1;
  }
  std::fwrite(written->data(), 1, written->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
