// Placeholder until the block phase lands: every line becomes a paragraph.
#include "markdown/inlines.hpp"
#include "markdown/parser.hpp"

namespace tarnwick {

void parse_markdown(std::string_view text, const ParserOptions& options, MdEventList& out) {
  (void)options;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) {
      out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Paragraph)));
      out.push_back(MdEvent::text_event(MdText::borrowed(text.substr(pos, end - pos))));
      out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Paragraph).end()));
    }
    pos = end + 1;
  }
}

MdEventList parse_markdown(std::string_view text, const ParserOptions& options) {
  MdEventList out;
  parse_markdown(text, options, out);
  return out;
}

}  // namespace tarnwick
