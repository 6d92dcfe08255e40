/*
 * Implements the storage behind markdown events: texts that are borrowed, held inline or held on
 * the heap, elements with at most one payload, and boxes that point to an element. The factories
 * build an element, and MdElementBox then looks for an equal one in a constant table, allocating
 * only when there is none. The payload members of an element share storage, and payload_ says
 * which one is alive, so code that changes the payload must keep the two in step. Copies keep
 * borrowed texts borrowed; the to_owned functions are what frees a result from its source's
 * lifetime.
 */
#include "markdown/events.hpp"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tarnwick {

// Up to SHORT_CAPACITY bytes are kept inside the object, and a longer text gets an array of
// exactly its size. The inline length shares the tag byte with the flags, so 5 bytes give OWNED |
// SHORT | 5, and the capacity must stay small enough for the length not to touch the flag bits.
MdText MdText::owned(std::string_view text) {
  MdText t;
  if (text.size() <= SHORT_CAPACITY) {
    // An empty view may have a null data pointer, which memcpy must not be given even for a size
    // of zero.
    if (!text.empty()) std::memcpy(t.rep_, text.data(), text.size());
    t.rep_[TAG_BYTE] = static_cast<unsigned char>(OWNED | SHORT | text.size());
  } else {
    char* storage = new char[text.size()];
    std::memcpy(storage, text.data(), text.size());
    t.set_long(storage, text.size(), OWNED);
  }
  return t;
}

// A heap text is duplicated, so each object frees its own array. Otherwise the raw bytes are
// enough: an inline text lies within them, and a borrowed one keeps pointing at the same source,
// which must outlive the copy too.
MdText::MdText(const MdText& other) {
  if (other.on_heap()) {
    const std::size_t size = other.long_size();
    char* storage = new char[size];
    std::memcpy(storage, other.long_data(), size);
    set_long(storage, size, OWNED);
  } else {
    std::memcpy(rep_, other.rep_, sizeof(rep_));
  }
}

// The copy is finished before this object changes, so a failed allocation leaves the old text in
// place. The temporary then goes to the move assignment.
MdText& MdText::operator=(const MdText& other) {
  if (this != &other) *this = MdText(other);
  return *this;
}

// Only for a text on the heap: the pointer must come from the new[] calls above, and a borrowed
// text's pointer is not this object's to delete. The array is freed while rep_ still holds its
// address.
void MdText::release() {
  delete[] long_data();
  reset();
}

static_assert(sizeof(MdText) == 16, "a text stays two words");

namespace {

// The shared elements: the default element of every kind, then the values
// of the small fields that elements without a payload take.
constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(MdElementKind::FrontmatterBlock) + 1;
// With 18 kinds the headings take indexes 18 to 23, so level 3 is at 18 + 3 - 1 = 20. KIND_COUNT
// is taken from FrontmatterBlock, which therefore has to stay the last enumerator.
constexpr std::size_t HEADINGS = KIND_COUNT;    // levels 1 to 6 at HEADINGS + level - 1
constexpr std::size_t CALLOUTS = HEADINGS + 6;  // the five callouts, in order
constexpr std::size_t INDENTED = CALLOUTS + 5;  // an indented code block
constexpr std::size_t PLUSES = INDENTED + 1;    // a frontmatter block between «+++»
constexpr std::size_t SHARED_COUNT = PLUSES + 1;
// Checks the total, not the order of the rows. With a row out of place, shared_equal would find an
// unequal candidate and return null, and the element would be allocated instead of shared.
static_assert(SHARED_COUNT == 31, "SHARED_ELEMENTS lists every shared element");

}  // namespace

namespace detail {
using K = MdElementKind;
// The values for rows to which form or delimiter means nothing. Equality compares these fields for
// every kind, so an element matches a row only if its unused fields hold the same values.
constexpr CodeBlockForm FENCED = CodeBlockForm::Fenced;
constexpr FrontmatterDelimiter DASHES = FrontmatterDelimiter::Dashes;
// In the order the constants above give.
constinit const MdElement SHARED_ELEMENTS[SHARED_COUNT] = {
    MdElement(K::Paragraph, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::CodeBlock, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::HtmlBlock, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::List, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::ListItem, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::FootnoteDefinition, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Table, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::TableHeader, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::TableRow, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::TableCell, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Emphasis, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::StrongEmphasis, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Strikethrough, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Link, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Image, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::FrontmatterBlock, 0, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 1, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 2, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 3, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 4, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 5, std::nullopt, FENCED, DASHES),
    MdElement(K::Heading, 6, std::nullopt, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, CalloutKind::Note, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, CalloutKind::Tip, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, CalloutKind::Important, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, CalloutKind::Warning, FENCED, DASHES),
    MdElement(K::BlockQuote, 0, CalloutKind::Caution, FENCED, DASHES),
    MdElement(K::CodeBlock, 0, std::nullopt, CodeBlockForm::Indented, DASHES),
    MdElement(K::FrontmatterBlock, 0, std::nullopt, FENCED, FrontmatterDelimiter::Pluses)};
}  // namespace detail

namespace {

// The shared element equal to `e`, or null.
const MdElement* shared_equal(const MdElement& e) {
  // The table has no rows with payloads. Even a payload of empty texts ends the search here.
  if (!e.has_no_payload()) return nullptr;
  // Indexing by the enumerator's value requires the first rows to follow the order of
  // MdElementKind.
  const MdElement* candidate = &detail::SHARED_ELEMENTS[static_cast<std::size_t>(e.kind)];
  switch (e.kind) {
    case MdElementKind::Heading:
      // A level outside 1 to 6 would index a foreign row. It keeps the level 0 row as candidate,
      // so level 7 fails the comparison at the end and gets null.
      if (e.level >= 1 && e.level <= 6)
        candidate = &detail::SHARED_ELEMENTS[HEADINGS + e.level - 1];
      break;
    case MdElementKind::BlockQuote:
      if (e.callout) {
        candidate = &detail::SHARED_ELEMENTS[CALLOUTS + static_cast<std::size_t>(*e.callout)];
      }
      break;
    case MdElementKind::CodeBlock:
      if (e.form == CodeBlockForm::Indented) candidate = &detail::SHARED_ELEMENTS[INDENTED];
      break;
    case MdElementKind::FrontmatterBlock:
      if (e.delimiter == FrontmatterDelimiter::Pluses) candidate = &detail::SHARED_ELEMENTS[PLUSES];
      break;
    default:
      break;
  }
  // The choice above looks at one field per kind at most. The full comparison rejects an element
  // with another field set, such as a Paragraph with level 2, which sharing would silently lose.
  return *candidate == e ? candidate : nullptr;
}

// The text accessors return references, so the empty answer needs an object that outlives the
// call.
const MdText EMPTY_TEXT;

}  // namespace

// The shared storage starts with the none_ placeholder, so take_payload can construct the real
// member without destroying anything first.
MdElement::MdElement(const MdElement& other)
    : kind(other.kind),
      level(other.level),
      callout(other.callout),
      form(other.form),
      link_kind(other.link_kind),
      delimiter(other.delimiter),
      none_() {
  take_payload(other);
}

// The source keeps its kind and small fields but gives up its payload.
MdElement::MdElement(MdElement&& other) noexcept
    : kind(other.kind),
      level(other.level),
      callout(other.callout),
      form(other.form),
      link_kind(other.link_kind),
      delimiter(other.delimiter),
      none_() {
  take_payload(std::move(other));
}

// Copying into a temporary first means that a failed allocation leaves this element as it was.
MdElement& MdElement::operator=(const MdElement& other) {
  if (this != &other) *this = MdElement(other);
  return *this;
}

MdElement& MdElement::operator=(MdElement&& other) noexcept {
  // Without this test a self-move would destroy the payload it is about to take.
  if (this != &other) {
    kind = other.kind;
    level = other.level;
    callout = other.callout;
    form = other.form;
    link_kind = other.link_kind;
    delimiter = other.delimiter;
    // The old payload must go first, because take_payload constructs the new one in the same
    // storage.
    destroy_payload();
    take_payload(std::move(other));
  }
  return *this;
}

// Expects no live payload in this element, since placement new would overwrite one without running
// its destructor. The tag is set last, once the member it names exists.
void MdElement::take_payload(const MdElement& other) {
  switch (other.payload_) {
    case Payload::None:
      break;
    case Payload::Texts:
      for (std::size_t i = 0; i < 3; ++i) new (&texts_[i]) MdText(other.texts_[i]);
      break;
    case Payload::Alignments:
      new (&alignments_) std::vector<ColumnAlignment>(other.alignments_);
      break;
    case Payload::Start:
      start_ = other.start_;
      break;
  }
  payload_ = other.payload_;
}

void MdElement::take_payload(MdElement&& other) noexcept {
  switch (other.payload_) {
    case Payload::None:
      break;
    case Payload::Texts:
      for (std::size_t i = 0; i < 3; ++i) new (&texts_[i]) MdText(std::move(other.texts_[i]));
      break;
    case Payload::Alignments:
      new (&alignments_) std::vector<ColumnAlignment>(std::move(other.alignments_));
      break;
    case Payload::Start:
      start_ = other.start_;
      break;
  }
  payload_ = other.payload_;
  // Moved-from texts and vectors are still live objects and need their destructors. This comes
  // after payload_ has been copied, since the source gives up its payload here.
  other.destroy_payload();
}

// The kind is tested as well as the payload because different kinds use the same three slots;
// without it a footnote's label could be read as an info string.
const MdText& MdElement::text_of(MdElementKind of_kind, std::size_t slot) const {
  return payload_ == Payload::Texts && kind == of_kind ? texts_[slot] : EMPTY_TEXT;
}

const MdText& MdElement::link_text(std::size_t slot) const {
  const bool link = kind == MdElementKind::Link || kind == MdElementKind::Image;
  return payload_ == Payload::Texts && link ? texts_[slot] : EMPTY_TEXT;
}

// The first text replaces whatever payload was there, so setting one on a table drops its
// alignments. All three slots are constructed at once, which lets later calls simply assign and
// keep the other two. slot must be below 3.
void MdElement::set_text(std::size_t slot, MdText text) {
  if (payload_ != Payload::Texts) {
    destroy_payload();
    for (MdText& t : texts_) new (&t) MdText();
    payload_ = Payload::Texts;
  }
  texts_[slot] = std::move(text);
}

const std::vector<ColumnAlignment>& MdElement::alignments() const {
  static const std::vector<ColumnAlignment> none;
  return payload_ == Payload::Alignments && kind == MdElementKind::Table ? alignments_ : none;
}

// Payloads are compared through the accessors and not by tag, so a table made with an empty
// alignment list equals a table element without a payload.
bool operator==(const MdElement& a, const MdElement& b) {
  return a.kind == b.kind && a.level == b.level && a.callout == b.callout && a.form == b.form &&
         a.link_kind == b.link_kind && a.delimiter == b.delimiter &&
         a.info_string() == b.info_string() && a.label() == b.label() &&
         a.destination() == b.destination() && a.title() == b.title() &&
         a.ref_label() == b.ref_label() && a.alignments() == b.alignments() &&
         a.start() == b.start();
}

// The level is stored unchecked; one outside 1 to 6 finds no shared row and gets its own
// allocation when boxed.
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
  e.set_info_string(std::move(info_string));
  return e;
}

MdElement MdElement::indented_code() {
  MdElement e = of(MdElementKind::CodeBlock);
  e.form = CodeBlockForm::Indented;
  return e;
}

// No start means an unordered list and leaves the element without a payload, so it can be shared.
// A start of 0 is still a start: the payload is set and the list counts as ordered.
MdElement MdElement::list(std::optional<std::uint64_t> start) {
  MdElement e = of(MdElementKind::List);
  if (start) {
    e.start_ = *start;
    e.payload_ = Payload::Start;
  }
  return e;
}

MdElement MdElement::footnote_definition(MdText label) {
  MdElement e = of(MdElementKind::FootnoteDefinition);
  e.set_label(std::move(label));
  return e;
}

// The vector is constructed in place, which is correct only because the new element has no payload
// yet.
MdElement MdElement::table(std::vector<ColumnAlignment> alignments) {
  MdElement e = of(MdElementKind::Table);
  new (&e.alignments_) std::vector<ColumnAlignment>(std::move(alignments));
  e.payload_ = Payload::Alignments;
  return e;
}

MdElement MdElement::link(LinkKind kind, MdText destination, MdText title, MdText ref_label) {
  MdElement e = of(MdElementKind::Link);
  e.link_kind = kind;
  e.set_destination(std::move(destination));
  e.set_title(std::move(title));
  e.set_ref_label(std::move(ref_label));
  return e;
}

// Changing the kind afterwards keeps the texts readable, because link_text accepts Link and Image
// alike.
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

// Copies just what closing the element needs; fields of other kinds keep their defaults. For a
// list the number is reduced to whether there was one.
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
      end.ordered = start().has_value();
      break;
    case MdElementKind::FrontmatterBlock:
      end.delimiter = delimiter;
      break;
    default:
      break;
  }
  return end;
}

MdElement MdElement::to_owned() const {
  MdElement e = *this;
  if (e.payload_ == Payload::Texts) {
    for (MdText& t : e.texts_) {
      // Owned texts were already duplicated by the copy above, so only borrowed ones are
      // converted.
      if (!t.is_owned()) t = t.to_owned();
    }
  }
  return e;
}

MdElementBox::MdElementBox(MdElement element) {
  // The lookup has to read the element before it is moved from. A plain level 2 heading finds row
  // 19 and costs no allocation.
  const MdElement* shared = shared_equal(element);
  bits_ = shared != nullptr ? reinterpret_cast<std::uintptr_t>(shared)
                            : owned_bits(new MdElement(std::move(element)));
}

// Copy on write: a shared element is constant and may serve many boxes, so it is cloned before the
// caller gets a mutable reference. The box then stays with its own element, even if the edits make
// it equal to a shared one.
MdElement& MdElementBox::edit() {
  if (is_shared()) bits_ = owned_bits(new MdElement(*get()));
  // An owned element was made by new as a mutable object.
  return *const_cast<MdElement*>(get());
}

MdEvent MdEvent::start_of(MdElement element) {
  MdEvent ev;
  ev.kind = MdEventKind::ElementStart;
  ev.element = MdElementBox(std::move(element));
  return ev;
}

MdEvent MdEvent::start_of(MdElementKind kind) {
  MdEvent ev;
  ev.kind = MdEventKind::ElementStart;
  ev.element = MdElementBox(kind);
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

// The label travels in the text field, which is where dump_event reads it.
MdEvent MdEvent::footnote_ref(MdText label) {
  return with_text(MdEventKind::FootnoteRef, std::move(label));
}

// For kinds that need no further data, such as ThematicBreak; the other fields keep their
// defaults.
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

MdElement tag_to_owned(const MdElement& element) { return element.to_owned(); }

MdEvent event_to_owned(const MdEvent& event) {
  MdEvent ev = event;
  // An element without a payload holds no texts, so its box can stay as copied and a shared
  // element remains shared.
  if (ev.kind == MdEventKind::ElementStart && !ev.element->has_no_payload()) {
    ev.element = MdElementBox(event.element->to_owned());
  }
  ev.text = event.text.to_owned();
  return ev;
}

static_assert(sizeof(MdEvent) <= 32, "an event stays four words");

}  // namespace tarnwick
