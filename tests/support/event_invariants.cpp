/*
 * Walks an event list once and returns a message at the first broken rule, or an empty string at
 * the end. A stack of open elements proves the nesting, while a depth counter tells whether line
 * ends are allowed in text. Borrowed text is judged by where its characters lie in memory, so
 * source must be the very buffer that was parsed, not an equal copy.
 */
#include "support/event_invariants.hpp"

#include <functional>
#include <vector>

#include "markdown/entities.hpp"
#include "markdown/event_dump.hpp"

namespace tarnwick::testing {
namespace {

// The pointers may belong to unrelated buffers, where the built-in <= gives no specified result;
// std::less_equal guarantees a consistent total order. Both bounds are inclusive, so text reaching
// the last byte of the source passes.
bool inside(std::string_view outer, const MdText& text) {
  const std::less_equal<const char*> le;
  const char* p = text.view().data();
  return le(outer.data(), p) && le(p + text.size(), outer.data() + outer.size());
}

// Empty text passes before its pointer is looked at, since it has no characters that need to lie
// anywhere.
bool borrowed_ok(std::string_view source, const MdText& text) {
  if (text.is_owned() || text.empty()) return true;
  return inside(source, text) || md::is_entity_text(text.view().data());
}

}  // namespace

std::string check_event_invariants(std::string_view source, const MdEventList& events) {
  std::vector<MdElement> open;
  int raw_depth = 0;  // inside code, HTML or frontmatter blocks
  for (std::size_t i = 0; i < events.size(); ++i) {
    const MdEvent& e = events[i];
    const auto where = [&] { return "event " + std::to_string(i) + " " + dump_event(e) + ": "; };
    switch (e.kind) {
      case MdEventKind::ElementStart: {
        const MdElement& el = *e.element;
        for (const MdText* t : {&el.info_string(), &el.label(), &el.destination(), &el.title(),
                                &el.ref_label()}) {
          if (!borrowed_ok(source, *t)) return where() + "borrowed field text outside the source";
        }
        // These same three kinds must be listed in the ElementEnd case, or the counter drifts and
        // the line-end rule is applied in the wrong places.
        if (el.kind == MdElementKind::CodeBlock || el.kind == MdElementKind::HtmlBlock ||
            el.kind == MdElementKind::FrontmatterBlock) {
          ++raw_depth;
        }
        open.push_back(el);
        break;
      }
      case MdEventKind::ElementEnd:
        // This test has to come first, because back() on an empty vector is undefined.
        if (open.empty()) return where() + "end without a start";
        if (!(open.back().end() == e.end)) return where() + "end does not match its start";
        if (open.back().kind == MdElementKind::CodeBlock ||
            open.back().kind == MdElementKind::HtmlBlock ||
            open.back().kind == MdElementKind::FrontmatterBlock) {
          --raw_depth;
        }
        open.pop_back();
        break;
      case MdEventKind::Text:
        if (e.text.empty()) return where() + "empty text";
        // A borrowed text is a slice of the source, so a line feed in it is a
        // line end; an owned one may hold a line feed from a character
        // reference.
        if (raw_depth == 0 && !e.text.is_owned() &&
            e.text.view().find_first_of("\r\n") != std::string_view::npos) {
          return where() + "text spans a line end";
        }
        if (!borrowed_ok(source, e.text)) return where() + "borrowed text outside the source";
        break;
      // HtmlBlockText and the other kinds land here, so their text may be empty or hold line ends.
      default:
        if (!borrowed_ok(source, e.text)) return where() + "borrowed text outside the source";
        break;
    }
  }
  if (!open.empty()) return "unclosed element at the end of the stream";
  return {};
}

}  // namespace tarnwick::testing
