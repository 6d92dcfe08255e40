// The event model every stage shares. A note is a flat stream of events
// rather than a tree: the parser produces it, the reference scanner rewrites
// references and embeds in it, postprocessors edit it, and the writer turns it
// back into text. Element starts and ends are well nested; every start has one
// matching end whose kind (and kept field) equals the start's.
#pragma once

#include <cstddef>
#include <cstdint>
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
class MdText {
 public:
  MdText() = default;
  static MdText borrowed(std::string_view text) {
    MdText t;
    if (text.data() != nullptr) t.data_ = text.data();
    t.size_ = text.size();
    return t;
  }
  static MdText owned(std::string_view text);

  // The moves and the destructor are inline: a note's events hold several
  // texts each, nearly all borrowed, and these run for every one of them.
  MdText(const MdText& other);
  MdText(MdText&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = "";
    other.size_ = 0;
  }
  MdText& operator=(const MdText& other);
  MdText& operator=(MdText&& other) noexcept {
    if (this != &other) {
      if (is_owned()) release();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = "";
      other.size_ = 0;
    }
    return *this;
  }
  ~MdText() {
    if (is_owned()) release();
  }

  std::string_view view() const { return {data_, size()}; }
  bool is_owned() const { return (size_ & OWNED_BIT) != 0; }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return static_cast<std::size_t>(size_ & ~OWNED_BIT); }
  // An owned copy of these characters.
  MdText to_owned() const { return owned(view()); }

  friend bool operator==(const MdText& a, const MdText& b) { return a.view() == b.view(); }

 private:
  // The storage form rides in the top bit of the size, so that a text takes
  // two words: a note holds millions of them.
  static constexpr std::uint64_t OWNED_BIT = std::uint64_t{1} << 63;

  void release();
  const char* data_ = "";
  std::uint64_t size_ = 0;  // the length, and OWNED_BIT for owned storage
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

// An element start with the fields of its kind; fields of other kinds keep
// their defaults.
struct MdElement {
  // The fields are ordered by size so that the element packs tightly: a note
  // holds an element in every one of its events.
  MdText info_string;                                    // CodeBlock, Fenced
  MdText label;                                          // FootnoteDefinition
  MdText destination;                                    // Link, Image
  MdText title;                                          // Link, Image
  MdText ref_label;                                      // Link, Image
  std::vector<ColumnAlignment> alignments;               // Table
  std::optional<std::uint64_t> start;                    // List: absent for bullets
  MdElementKind kind = MdElementKind::Paragraph;
  std::uint8_t level = 0;                                // Heading: 1 to 6
  std::optional<CalloutKind> callout;                    // BlockQuote
  CodeBlockForm form = CodeBlockForm::Fenced;            // CodeBlock
  LinkKind link_kind = LinkKind::InlineLink;             // Link, Image
  FrontmatterDelimiter delimiter = FrontmatterDelimiter::Dashes;  // FrontmatterBlock

  static MdElement of(MdElementKind kind);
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

  // The matching end of this element.
  MdElementEnd end() const;

  friend bool operator==(const MdElement&, const MdElement&) = default;
};

// One event: a kind and the payload of that kind.
struct MdEvent {
  MdElement element;  // ElementStart
  MdText text;        // Text, CodeSpan, MathInline, MathDisplay, HtmlBlockText, RawHtml;
                      // the label of a FootnoteRef
  MdElementEnd end;   // ElementEnd
  MdEventKind kind = MdEventKind::Text;
  bool checked = false;  // TaskMarker

  static MdEvent start_of(MdElement element);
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
