// Placeholder until the writer lands: texts only.
#include "markdown/writer.hpp"

namespace tarnwick {

Result<std::string, WriterError> render_markdown(const MdEventList& events,
                                                 const WriterStyle& style) {
  (void)style;
  std::string out;
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::Text) out.append(e.text.view());
    if (e.kind == MdEventKind::ElementEnd && e.end.kind == MdElementKind::Paragraph) out += "\n\n";
  }
  return out;
}

}  // namespace tarnwick
