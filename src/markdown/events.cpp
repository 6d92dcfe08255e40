#include "markdown/events.hpp"

#include <cstring>
#include <utility>

namespace tarnwick {

MdText MdText::owned(std::string_view text) {
  MdText t;
  t.size_ = text.size() | OWNED_BIT;
  if (!text.empty()) {
    char* storage = new char[text.size()];
    std::memcpy(storage, text.data(), text.size());
    t.data_ = storage;
  }
  return t;
}

MdText::MdText(const MdText& other) {
  if (other.is_owned()) {
    *this = owned(other.view());
  } else {
    data_ = other.data_;
    size_ = other.size_;
  }
}

MdText& MdText::operator=(const MdText& other) {
  if (this != &other) *this = MdText(other);
  return *this;
}

void MdText::release() {
  if (is_owned() && size() > 0) delete[] data_;
  data_ = "";
  size_ = 0;
}

MdElement MdElement::of(MdElementKind kind) {
  MdElement e;
  e.kind = kind;
  return e;
}

MdElement MdElement::heading(std::uint8_t level) {
  MdElement e = of(MdElementKind::Heading);
  e.level = level;
  return e;
}

MdElement MdElement::block_quote(std::optional<CalloutKind> callout) {
  MdElement e = of(MdElementKind::BlockQuote);
  e.callout = callout;
  return e;
}

MdElement MdElement::fenced_code(MdText info_string) {
  MdElement e = of(MdElementKind::CodeBlock);
  e.form = CodeBlockForm::Fenced;
  e.info_string = std::move(info_string);
  return e;
}

MdElement MdElement::indented_code() {
  MdElement e = of(MdElementKind::CodeBlock);
  e.form = CodeBlockForm::Indented;
  return e;
}

MdElement MdElement::list(std::optional<std::uint64_t> start) {
  MdElement e = of(MdElementKind::List);
  e.start = start;
  return e;
}

MdElement MdElement::footnote_definition(MdText label) {
  MdElement e = of(MdElementKind::FootnoteDefinition);
  e.label = std::move(label);
  return e;
}

MdElement MdElement::table(std::vector<ColumnAlignment> alignments) {
  MdElement e = of(MdElementKind::Table);
  e.alignments = std::move(alignments);
  return e;
}

MdElement MdElement::link(LinkKind kind, MdText destination, MdText title, MdText ref_label) {
  MdElement e = of(MdElementKind::Link);
  e.link_kind = kind;
  e.destination = std::move(destination);
  e.title = std::move(title);
  e.ref_label = std::move(ref_label);
  return e;
}

MdElement MdElement::image(LinkKind kind, MdText destination, MdText title, MdText ref_label) {
  MdElement e = link(kind, std::move(destination), std::move(title), std::move(ref_label));
  e.kind = MdElementKind::Image;
  return e;
}

MdElement MdElement::frontmatter(FrontmatterDelimiter delimiter) {
  MdElement e = of(MdElementKind::FrontmatterBlock);
  e.delimiter = delimiter;
  return e;
}

MdElementEnd MdElement::end() const {
  MdElementEnd end;
  end.kind = kind;
  switch (kind) {
    case MdElementKind::Heading:
      end.level = level;
      break;
    case MdElementKind::BlockQuote:
      end.callout = callout;
      break;
    case MdElementKind::List:
      end.ordered = start.has_value();
      break;
    case MdElementKind::FrontmatterBlock:
      end.delimiter = delimiter;
      break;
    default:
      break;
  }
  return end;
}

MdEvent MdEvent::start_of(MdElement element) {
  MdEvent ev;
  ev.kind = MdEventKind::ElementStart;
  ev.element = std::move(element);
  return ev;
}

MdEvent MdEvent::end_of(MdElementEnd end) {
  MdEvent ev;
  ev.kind = MdEventKind::ElementEnd;
  ev.end = end;
  return ev;
}

MdEvent MdEvent::text_event(MdText text) { return with_text(MdEventKind::Text, std::move(text)); }

MdEvent MdEvent::with_text(MdEventKind kind, MdText text) {
  MdEvent ev;
  ev.kind = kind;
  ev.text = std::move(text);
  return ev;
}

MdEvent MdEvent::footnote_ref(MdText label) {
  return with_text(MdEventKind::FootnoteRef, std::move(label));
}

MdEvent MdEvent::plain(MdEventKind kind) {
  MdEvent ev;
  ev.kind = kind;
  return ev;
}

MdEvent MdEvent::task_marker(bool checked) {
  MdEvent ev;
  ev.kind = MdEventKind::TaskMarker;
  ev.checked = checked;
  return ev;
}

MdElement tag_to_owned(const MdElement& element) {
  MdElement e = element;
  e.info_string = element.info_string.to_owned();
  e.label = element.label.to_owned();
  e.destination = element.destination.to_owned();
  e.title = element.title.to_owned();
  e.ref_label = element.ref_label.to_owned();
  return e;
}

MdEvent event_to_owned(const MdEvent& event) {
  MdEvent ev = event;
  if (ev.kind == MdEventKind::ElementStart) ev.element = tag_to_owned(event.element);
  ev.text = event.text.to_owned();
  return ev;
}

}  // namespace tarnwick
