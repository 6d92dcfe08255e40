// The event model every stage shares. A note is a flat stream of events
// rather than a tree: the parser produces it, the reference scanner rewrites
// references and embeds in it, postprocessors edit it, and the writer turns it
// back into text. Element starts and ends are well nested; every start has one
// matching end whose kind (and kept field) equals the start's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Text carried by events. Borrowed: a view of text that outlives the parse
// (the note's source, or the entity table for a named character reference).
// Owned: characters stored with the event. The form is observable (the
// reference scanner only treats borrowed brackets as brackets). Two texts are
// equal when their characters are equal, whatever their storage. Copying a
// borrowed text keeps it borrowed.
//
// A text takes two words: a note holds millions of them. An owned text of up
// to 15 characters keeps them in those two words instead of on the heap, so
// a view of an owned text is valid only while the text stays where it is.
class MdText {
 public:
  constexpr MdText() : rep_{} { rep_[TAG_BYTE] = SHORT; }
  static MdText borrowed(std::string_view text) {
    MdText t;
    if (text.data() != nullptr) t.set_long(text.data(), text.size(), 0);
    return t;
  }
  static MdText owned(std::string_view text);

  // The moves and the destructor are inline: a note's events hold several
  // texts each, and these run for every one of them.
  MdText(const MdText& other);
  MdText(MdText&& other) noexcept {
    std::memcpy(rep_, other.rep_, sizeof(rep_));
    other.reset();
  }
  MdText& operator=(const MdText& other);
  MdText& operator=(MdText&& other) noexcept {
    if (this != &other) {
      if (on_heap()) release();
      std::memcpy(rep_, other.rep_, sizeof(rep_));
      other.reset();
    }
    return *this;
  }
  ~MdText() {
    if (on_heap()) release();
  }

  std::string_view view() const {
    if (is_short()) return {reinterpret_cast<const char*>(rep_), short_size()};
    return {long_data(), long_size()};
  }
  bool is_owned() const { return (tag() & OWNED) != 0; }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return is_short() ? short_size() : long_size(); }
  // An owned copy of these characters.
  MdText to_owned() const { return owned(view()); }

  friend bool operator==(const MdText& a, const MdText& b) { return a.view() == b.view(); }

 private:
  // The second word holds the length, with the form in its top byte (the
  // last byte of the text on a little-endian machine, so that a short text's
  // characters can fill the first fifteen bytes). The first word holds the
  // address of the characters.
  static constexpr std::uint8_t OWNED = 0x80;
  static constexpr std::uint8_t SHORT = 0x40;  // the characters are in the text itself
  static constexpr std::uint8_t SHORT_SIZE = 0x0F;
  static constexpr std::size_t TAG_BYTE = std::endian::native == std::endian::little ? 15 : 8;
  static constexpr std::size_t SHORT_CAPACITY =
      std::endian::native == std::endian::little ? 15 : 0;
  static constexpr std::uint64_t SIZE_MASK = (std::uint64_t{1} << 56) - 1;

  std::uint8_t tag() const { return rep_[TAG_BYTE]; }
  bool is_short() const { return (tag() & SHORT) != 0; }
  bool on_heap() const { return (tag() & (OWNED | SHORT)) == OWNED; }
  std::size_t short_size() const { return tag() & SHORT_SIZE; }
  const char* long_data() const {
    const char* p;
    std::memcpy(&p, rep_, sizeof(p));
    return p;
  }
  std::size_t long_size() const {
    std::uint64_t w;
    std::memcpy(&w, rep_ + 8, sizeof(w));
    return static_cast<std::size_t>(w & SIZE_MASK);
  }
  void set_long(const char* data, std::size_t size, std::uint8_t form) {
    std::memcpy(rep_, &data, sizeof(data));
    const std::uint64_t w = static_cast<std::uint64_t>(size) | (std::uint64_t{form} << 56);
    std::memcpy(rep_ + 8, &w, sizeof(w));
  }
  void reset() {
    std::memset(rep_, 0, sizeof(rep_));
    rep_[TAG_BYTE] = SHORT;
  }
  void release();

  alignas(8) unsigned char rep_[16];
};

enum class MdEventKind : std::uint8_t {
  ElementStart,    // start of a block or inline element
  ElementEnd,      // end of the element most recently started
  Text,            // «a *b*» gives Text «a », then «b» inside Emphasis
  CodeSpan,        // «`x`» gives CodeSpan «x»
  MathInline,      // «$x$»
  MathDisplay,     // «$$x$$»
  HtmlBlockText,   // one line of an HTML block, line feed included
  RawHtml,         // «<b>» inside a paragraph
  FootnoteRef,     // «[^1]» where «[^1]: ...» is defined; label in `text`
  SoftLineBreak,   // a line end inside a paragraph
  HardLineBreak,   // «a  \nb» or «a\\\nb»
  ThematicBreak,   // «---»
  TaskMarker,      // «- [x] done»; `checked`
};

enum class MdElementKind : std::uint8_t {
  Paragraph,           // «text»
  Heading,             // «## Title» or a setext heading; `level`
  BlockQuote,          // «> quote»; `callout` for «> [!NOTE]»
  CodeBlock,           // fenced «```ini» or indented; `form`, `info_string`
  HtmlBlock,           // «<div>»
  List,                // «* a» (no `start`) or «3. a» (`start` 3)
  ListItem,            // one item of a list
  FootnoteDefinition,  // «[^1]: text»; `label`
  Table,               // pipe table; `alignments`
  TableHeader,         // the header row (holds cells directly)
  TableRow,            // one body row
  TableCell,           // one cell
  Emphasis,            // «*a*»
  StrongEmphasis,      // «**a**»
  Strikethrough,       // «~a~» or «~~a~~»
  Link,                // «[a](u "t")»; `link_kind`, `destination`, `title`, `ref_label`
  Image,               // «![a](u)»; the same fields as Link
  FrontmatterBlock,    // the note's «---» YAML block; `delimiter`
};

enum class CalloutKind : std::uint8_t { Note, Tip, Important, Warning, Caution };
enum class CodeBlockForm : std::uint8_t { Fenced, Indented };
enum class ColumnAlignment : std::uint8_t { Unaligned, Left, Center, Right };
enum class LinkKind : std::uint8_t {
  InlineLink,          // «[text](destination "title")»
  FullReference,       // «[text][label]»
  CollapsedReference,  // «[text][]»
  ShortcutReference,   // «[text]»
  UriAutolink,         // «<https://x.org>»
  EmailAutolink,       // «<a@b.org>»; destination is the bare address
};
enum class FrontmatterDelimiter : std::uint8_t { Dashes, Pluses };

// The end of an element: its kind, and for four kinds a field kept from the
// start (Heading: level; BlockQuote: callout; List: ordered; Frontmatter:
// delimiter).
struct MdElementEnd {
  MdElementKind kind = MdElementKind::Paragraph;
  std::uint8_t level = 0;
  std::optional<CalloutKind> callout;
  bool ordered = false;
  FrontmatterDelimiter delimiter = FrontmatterDelimiter::Dashes;

  friend bool operator==(const MdElementEnd&, const MdElementEnd&) = default;
};

// An element start: its kind and the fields of that kind. The small fields
// are members; the fields that hold texts, the column alignments and a list's
// start share one slot (no kind has more than three of them), read through
// the accessors. Fields of other kinds read as their defaults.
class MdElement {
 public:
  MdElementKind kind = MdElementKind::Paragraph;
  std::uint8_t level = 0;                                         // Heading: 1 to 6
  std::optional<CalloutKind> callout;                             // BlockQuote
  CodeBlockForm form = CodeBlockForm::Fenced;                     // CodeBlock
  LinkKind link_kind = LinkKind::InlineLink;                      // Link, Image
  FrontmatterDelimiter delimiter = FrontmatterDelimiter::Dashes;  // FrontmatterBlock

  constexpr MdElement() : none_() {}
  constexpr explicit MdElement(MdElementKind k) : kind(k), none_() {}
  // An element with these small fields and no payload.
  constexpr MdElement(MdElementKind k, std::uint8_t lvl, std::optional<CalloutKind> c,
                      CodeBlockForm f, FrontmatterDelimiter d)
      : kind(k), level(lvl), callout(c), form(f), delimiter(d), none_() {}
  MdElement(const MdElement& other);
  MdElement(MdElement&& other) noexcept;
  MdElement& operator=(const MdElement& other);
  MdElement& operator=(MdElement&& other) noexcept;
  ~MdElement() {
    if (payload_ != Payload::None) destroy_payload();
  }

  static MdElement of(MdElementKind kind) { return MdElement(kind); }
  static MdElement heading(std::uint8_t level);
  static MdElement block_quote(std::optional<CalloutKind> callout);
  static MdElement fenced_code(MdText info_string);
  static MdElement indented_code();
  static MdElement list(std::optional<std::uint64_t> start);
  static MdElement footnote_definition(MdText label);
  static MdElement table(std::vector<ColumnAlignment> alignments);
  static MdElement link(LinkKind kind, MdText destination, MdText title, MdText ref_label);
  static MdElement image(LinkKind kind, MdText destination, MdText title, MdText ref_label);
  static MdElement frontmatter(FrontmatterDelimiter delimiter);

  const MdText& info_string() const { return text_of(MdElementKind::CodeBlock, 0); }  // CodeBlock
  const MdText& label() const { return text_of(MdElementKind::FootnoteDefinition, 0); }
  const MdText& destination() const { return link_text(0); }  // Link, Image
  const MdText& title() const { return link_text(1); }        // Link, Image
  const MdText& ref_label() const { return link_text(2); }    // Link, Image
  const std::vector<ColumnAlignment>& alignments() const;     // Table
  std::optional<std::uint64_t> start() const {                // List: absent for bullets
    if (payload_ != Payload::Start || kind != MdElementKind::List) return std::nullopt;
    return start_;
  }

  // Each setter also gives the element that field's kind of storage; set
  // them only on elements of the field's kind.
  void set_info_string(MdText text) { set_text(0, std::move(text)); }
  void set_label(MdText text) { set_text(0, std::move(text)); }
  void set_destination(MdText text) { set_text(0, std::move(text)); }
  void set_title(MdText text) { set_text(1, std::move(text)); }
  void set_ref_label(MdText text) { set_text(2, std::move(text)); }

  // Whether every field besides the small members is empty: such an element
  // needs no storage of its own in an event.
  bool has_no_payload() const { return payload_ == Payload::None; }

  // The matching end of this element.
  MdElementEnd end() const;
  // An equal element whose texts are all owned.
  MdElement to_owned() const;

  friend bool operator==(const MdElement& a, const MdElement& b);

 private:
  enum class Payload : std::uint8_t { None, Texts, Alignments, Start };

  const MdText& text_of(MdElementKind of_kind, std::size_t slot) const;
  const MdText& link_text(std::size_t slot) const;
  void set_text(std::size_t slot, MdText text);
  void destroy_payload() {
    switch (payload_) {
      case Payload::Texts:
        for (MdText& t : texts_) t.~MdText();
        break;
      case Payload::Alignments:
        alignments_.~vector();
        break;
      case Payload::None:
      case Payload::Start:
        break;
    }
    payload_ = Payload::None;
  }
  void take_payload(const MdElement& other);
  void take_payload(MdElement&& other) noexcept;

  Payload payload_ = Payload::None;
  union {
    char none_;
    MdText texts_[3];  // CodeBlock: info_string; FootnoteDefinition: label;
                       // Link, Image: destination, title, ref_label
    std::vector<ColumnAlignment> alignments_;
    std::uint64_t start_;
  };
};

namespace detail {
// The elements MdElementBox shares; the first ones are the default element
// of each kind, in the order of MdElementKind.
extern const MdElement SHARED_ELEMENTS[];
}  // namespace detail

// The element of an event. Elements with no payload of their own (a
// paragraph, a cell, a heading of some level, most of a note's elements) all
// point at one shared element per value instead of a copy each; others are
// held one heap element each. Copying the box copies the element.
class MdElementBox {
 public:
  MdElementBox() noexcept : MdElementBox(MdElementKind::Paragraph) {}
  MdElementBox(MdElementKind kind) noexcept : bits_(shared_bits(kind)) {}  // NOLINT: implicit
  MdElementBox(MdElement element);  // NOLINT: implicit, like the element it holds
  MdElementBox(const MdElementBox& other)
      : bits_(other.is_shared() ? other.bits_ : owned_bits(new MdElement(*other))) {}
  MdElementBox(MdElementBox&& other) noexcept : bits_(other.bits_) {
    other.bits_ = shared_bits(MdElementKind::Paragraph);
  }
  MdElementBox& operator=(const MdElementBox& other) {
    if (this != &other) *this = MdElementBox(other);
    return *this;
  }
  MdElementBox& operator=(MdElementBox&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = other.bits_;
      other.bits_ = shared_bits(MdElementKind::Paragraph);
    }
    return *this;
  }
  ~MdElementBox() { release(); }

  const MdElement& operator*() const { return *get(); }
  const MdElement* operator->() const { return get(); }
  // The element, for changing it: a shared element is copied first.
  MdElement& edit();

  friend bool operator==(const MdElementBox& a, const MdElementBox& b) {
    return a.bits_ == b.bits_ || *a == *b;
  }

 private:
  // The address of the element, with the lowest bit set when this box owns
  // it (an element is aligned to eight).
  static constexpr std::uintptr_t OWNED_BIT = 1;
  static std::uintptr_t shared_bits(MdElementKind kind) noexcept {
    return reinterpret_cast<std::uintptr_t>(
        &detail::SHARED_ELEMENTS[static_cast<std::size_t>(kind)]);
  }
  static std::uintptr_t owned_bits(MdElement* element) noexcept {
    return reinterpret_cast<std::uintptr_t>(element) | OWNED_BIT;
  }
  const MdElement* get() const noexcept {
    return reinterpret_cast<const MdElement*>(bits_ & ~OWNED_BIT);
  }
  bool is_shared() const noexcept { return (bits_ & OWNED_BIT) == 0; }
  void release() noexcept {
    if (!is_shared()) delete get();
  }

  std::uintptr_t bits_;
};

// One event: a kind and the payload of that kind. Events are 32 bytes: a
// note holds millions of them.
struct MdEvent {
  MdElementBox element;  // ElementStart
  MdText text;           // Text, CodeSpan, MathInline, MathDisplay, HtmlBlockText, RawHtml;
                         // the label of a FootnoteRef
  MdElementEnd end;      // ElementEnd
  MdEventKind kind = MdEventKind::Text;
  bool checked = false;  // TaskMarker

  static MdEvent start_of(MdElement element);
  static MdEvent start_of(MdElementKind kind);  // an element whose only field is its kind
  static MdEvent end_of(MdElementEnd end);
  static MdEvent text_event(MdText text);
  static MdEvent with_text(MdEventKind kind, MdText text);
  static MdEvent footnote_ref(MdText label);
  static MdEvent plain(MdEventKind kind);  // breaks and thematic break
  static MdEvent task_marker(bool checked);

  friend bool operator==(const MdEvent&, const MdEvent&) = default;
};

using MdEventList = std::vector<MdEvent>;

// The element with every text owned.
MdElement tag_to_owned(const MdElement& element);
// An equal event in which every text is owned, so that it refers neither to
// the note's source nor to the parser.
MdEvent event_to_owned(const MdEvent& event);

}  // namespace tarnwick
