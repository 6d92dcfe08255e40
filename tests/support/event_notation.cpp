/*
 * Translates between a list of markdown events and a short text, in both directions. Writing goes
 * event by event through token(), which hands element starts and ends to start_token() and
 * end_token(). Reading is done by Reader, a cursor that matches one token at a time by its leading
 * characters and appends the event. Both directions share the tables at the top, while names
 * spelled out inside the functions have to be changed on both sides. Decoded texts that events
 * borrow are stored by keep(), since they would otherwise be gone before the events are used.
 */
#include "support/event_notation.hpp"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "markdown/event_dump.hpp"
#include "support/test_data.hpp"

namespace tarnwick::testing {
namespace {

struct Named {
  MdElementKind kind;
  const char* name;
};

// The elements whose start and end are the bare name.
constexpr Named PLAIN_ELEMENTS[] = {
    {MdElementKind::Paragraph, "P"},       {MdElementKind::HtmlBlock, "Html"},
    {MdElementKind::ListItem, "Item"},     {MdElementKind::TableHeader, "Head"},
    {MdElementKind::TableRow, "Row"},      {MdElementKind::TableCell, "Cell"},
    {MdElementKind::Emphasis, "Em"},       {MdElementKind::StrongEmphasis, "Strong"},
    {MdElementKind::Strikethrough, "Del"},
};

struct TextToken {
  MdEventKind kind;
  char letter;
};

// T and O are absent because a Text event has two letters, chosen by its storage.
constexpr TextToken TEXT_TOKENS[] = {
    {MdEventKind::CodeSpan, 'C'},      {MdEventKind::MathInline, 'M'},
    {MdEventKind::MathDisplay, 'D'},   {MdEventKind::RawHtml, 'R'},
    {MdEventKind::HtmlBlockText, 'H'}, {MdEventKind::FootnoteRef, 'F'},
};

// Indexed by the numeric value of CalloutKind when written and when read, so the order has to
// follow the enum, and the reader's loop bound of 5 has to follow the length.
constexpr const char* CALLOUTS[] = {"Note", "Tip", "Important", "Warning", "Caution"};
// Indexed by LinkKind. Entry 0 holds its place but is neither written nor accepted: an inline link
// has no colon part, and the reader starts looking at 1.
constexpr const char* LINK_KINDS[] = {"Inline", "Full", "Collapsed", "Shortcut", "Uri", "Email"};
// Indexed by ColumnAlignment: value 0 is written as a dash, value 3 as R.
constexpr char ALIGNMENTS[] = {'-', 'L', 'C', 'R'};

// Returns null for a kind that is not in the table; the callers take that as the sign to go on to
// their own switch.
const char* plain_name(MdElementKind kind) {
  for (const Named& n : PLAIN_ELEMENTS) {
    if (n.kind == kind) return n.name;
  }
  return nullptr;
}

std::string callout_suffix(const std::optional<CalloutKind>& callout) {
  if (!callout) return "";
  return std::string(":") + CALLOUTS[static_cast<int>(*callout)];
}

std::string quoted(const MdText& text) { return dump_json_string(text.view()); }

std::string link_fields(const MdElement& el) {
  std::string out;
  if (el.link_kind != LinkKind::InlineLink) {
    out += std::string(":") + LINK_KINDS[static_cast<int>(el.link_kind)];
  }
  out += quoted(el.destination());
  // The fields are told apart by position, so an empty title is written when a reference label
  // follows: a full link to d with label r and no title becomes :Full"d""""r". Without the empty
  // pair the label would be read back as the title.
  if (!el.title().empty() || !el.ref_label().empty()) out += quoted(el.title());
  if (!el.ref_label().empty()) out += quoted(el.ref_label());
  return out;
}

std::string start_token(const MdElement& el) {
  if (const char* name = plain_name(el.kind)) return name;
  switch (el.kind) {
    case MdElementKind::Heading:
      return "H" + std::to_string(el.level);
    case MdElementKind::BlockQuote:
      return "Quote" + callout_suffix(el.callout);
    case MdElementKind::CodeBlock:
      // A fenced block keeps its quotes even when the info string is empty, since the bare name is
      // the indented form.
      return el.form == CodeBlockForm::Fenced ? "Code" + quoted(el.info_string()) : "Code";
    case MdElementKind::List:
      return el.start() ? "List#" + std::to_string(*el.start()) : "List";
    case MdElementKind::FootnoteDefinition:
      return "Footnote" + quoted(el.label());
    case MdElementKind::Table: {
      std::string out = "Table[";
      for (ColumnAlignment a : el.alignments()) out += ALIGNMENTS[static_cast<int>(a)];
      return out + "]";
    }
    case MdElementKind::Link:
      return "Link" + link_fields(el);
    case MdElementKind::Image:
      return "Image" + link_fields(el);
    case MdElementKind::FrontmatterBlock:
      return el.delimiter == FrontmatterDelimiter::Pluses ? "Front+" : "Front";
    default:
      return "?";
  }
}

// An end shows less than its start: list numbers, table columns, labels and link fields have no
// place here. Of a list, just the ordered flag is left.
std::string end_token(const MdElementEnd& end) {
  if (const char* name = plain_name(end.kind)) return std::string("/") + name;
  switch (end.kind) {
    case MdElementKind::Heading:
      return "/H" + std::to_string(end.level);
    case MdElementKind::BlockQuote:
      return "/Quote" + callout_suffix(end.callout);
    case MdElementKind::CodeBlock:
      return "/Code";
    case MdElementKind::List:
      return end.ordered ? "/List#" : "/List";
    case MdElementKind::FootnoteDefinition:
      return "/Footnote";
    case MdElementKind::Table:
      return "/Table";
    case MdElementKind::Link:
      return "/Link";
    case MdElementKind::Image:
      return "/Image";
    case MdElementKind::FrontmatterBlock:
      return end.delimiter == FrontmatterDelimiter::Pluses ? "/Front+" : "/Front";
    default:
      return "/?";
  }
}

// Kinds with a spelling of their own are handled in the switch; the others are looked up in
// TEXT_TOKENS. A kind found in neither place is written as ?, which the reader refuses.
std::string token(const MdEvent& e) {
  switch (e.kind) {
    case MdEventKind::ElementStart:
      return start_token(*e.element);
    case MdEventKind::ElementEnd:
      return end_token(e.end);
    case MdEventKind::Text:
      return (e.text.is_owned() ? "O" : "T") + quoted(e.text);
    case MdEventKind::SoftLineBreak:
      return "Soft";
    case MdEventKind::HardLineBreak:
      return "Hard";
    case MdEventKind::ThematicBreak:
      return "Rule";
    case MdEventKind::TaskMarker:
      return e.checked ? "Task[x]" : "Task[ ]";
    default:
      break;
  }
  for (const TextToken& t : TEXT_TOKENS) {
    if (t.kind == e.kind) return t.letter + quoted(e.text);
  }
  return "?";
}

// Texts read for borrowed events: they must outlive every stream a test
// builds, so they are kept for the whole run (a deque never moves them).
MdText keep(std::string text) {
  static std::mutex mutex;
  static std::deque<std::string> kept;
  // Held until the return value is built, so that a push from another thread cannot change what
  // back() refers to.
  std::lock_guard<std::mutex> lock(mutex);
  kept.push_back(std::move(text));
  return MdText::borrowed(kept.back());
}

// Holds a view of the input and a position that moves forward as tokens match. The input is not
// split at white space first, because quoted texts and Task[ ] contain spaces; a token ends where
// its own rule says. take() and take_word() leave the position alone on a mismatch, so that the
// next name can be tried. The other helpers may not, as their failure ends the reading.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool read(MdEventList& out, std::string& error) {
    for (;;) {
      while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
      if (pos_ == text_.size()) return true;
      // Saved for the messages, because a failed read_token() may have moved the position into the
      // token.
      const std::size_t begin = pos_;
      if (!read_token(out)) {
        std::size_t end = begin;
        while (end < text_.size() && !is_space(text_[end])) ++end;
        // The piece shown stops at the first white space, even inside quotes: the unknown token
        // Z"a b" is reported as Z"a.
        error = "cannot read \"" + std::string(text_.substr(begin, end - begin)) + "\" at byte " +
                std::to_string(begin);
        return false;
      }
      // Catches tokens that match at the front and then run on: Quotes is taken as Quote, leaves
      // the s behind and is refused here.
      if (pos_ < text_.size() && !is_space(text_[pos_])) {
        error = "no space after the token at byte " + std::to_string(begin);
        return false;
      }
    }
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  bool take(std::string_view word) {
    // substr() throws when the position lies past the end, so the position has to stay at or below
    // the size. At the end itself the view is empty and the match fails.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // A name followed by a space, the end, or (when `more` is given) one of `more`.
  bool take_word(std::string_view word, std::string_view more = "") {
    const std::size_t saved = pos_;
    if (!take(word)) return false;
    if (pos_ == text_.size() || is_space(text_[pos_]) ||
        more.find(text_[pos_]) != std::string_view::npos) {
      return true;
    }
    // Without going back, a name that merely begins with this word could not be tried against the
    // remaining names.
    pos_ = saved;
    return false;
  }
  bool at_quote() const { return pos_ < text_.size() && text_[pos_] == '"'; }
  bool string(std::string& out) {
    out.clear();
    return at_quote() && decode_json_string(text_, pos_, out);
  }
  // A decimal number up to the largest 64-bit value.
  bool number(std::uint64_t& out) {
    // Lets an empty run of digits count as a failure and not as zero.
    const std::size_t begin = pos_;
    out = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, since unsigned arithmetic wraps silently. The limit is
      // 18446744073709551615: after 1844674407370955161 a final 5 passes, because (limit - 5) / 10
      // is that same number, while a 6 gives one less and is refused.
      if (out > (UINT64_MAX - digit) / 10) return false;
      out = out * 10 + digit;
      ++pos_;
    }
    return pos_ > begin;
  }
  bool callout(std::optional<CalloutKind>& out) {
    out.reset();
    // No colon means no callout, which is a success. A colon commits to one of the names, so an
    // unknown one fails the token.
    if (!take(":")) return true;
    for (int i = 0; i < 5; ++i) {
      if (take_word(CALLOUTS[i])) {
        out = static_cast<CalloutKind>(i);
        return true;
      }
    }
    return false;
  }
  bool link(MdElementKind kind, MdEventList& out) {
    LinkKind link_kind = LinkKind::InlineLink;
    if (take(":")) {
      bool found = false;
      for (int i = 1; i < 6 && !found; ++i) {
        // The destination's opening quote follows the name directly, so it is allowed to end the
        // word.
        if (take_word(LINK_KINDS[i], "\"")) {
          link_kind = static_cast<LinkKind>(i);
          found = true;
        }
      }
      if (!found) return false;
    }
    // Destination, title and reference label, in that order. The destination is required; the
    // others stay empty from the first one that is missing.
    std::string fields[3];
    if (!string(fields[0])) return false;
    for (int i = 1; i < 3 && at_quote(); ++i) {
      if (!string(fields[i])) return false;
    }
    MdText dest = keep(fields[0]);
    MdText title = keep(fields[1]);
    MdText ref = keep(fields[2]);
    out.push_back(MdEvent::start_of(kind == MdElementKind::Link
                                        ? MdElement::link(link_kind, dest, title, ref)
                                        : MdElement::image(link_kind, dest, title, ref)));
    return true;
  }

  // Runs after the slash has been taken. It builds an element with the properties an end shows and
  // takes the end from that, so the element's other fields are filled with whatever is simplest.
  bool read_end(MdEventList& out) {
    auto end_of = [&](const MdElement& el) {
      out.push_back(MdEvent::end_of(el.end()));
      return true;
    };
    // Tried before the H of headings: Html and Head begin with the same letter, and take("H")
    // would commit to a number and fail.
    for (const Named& n : PLAIN_ELEMENTS) {
      if (take_word(n.name)) return end_of(MdElement::of(n.kind));
    }
    std::uint64_t n = 0;
    if (take("H")) {
      // The level is cast to eight bits, so larger numbers are refused first; 256 would otherwise
      // become 0.
      return number(n) && n <= 255 && end_of(MdElement::heading(static_cast<std::uint8_t>(n)));
    }
    if (take("Quote")) {
      std::optional<CalloutKind> c;
      return callout(c) && end_of(MdElement::block_quote(c));
    }
    if (take_word("Code")) return end_of(MdElement::indented_code());
    // The number is not written in an end, so 1 serves to make the list ordered.
    if (take_word("List#")) return end_of(MdElement::list(1));
    if (take_word("List")) return end_of(MdElement::list(std::nullopt));
    if (take_word("Footnote")) return end_of(MdElement::footnote_definition(MdText()));
    if (take_word("Table")) return end_of(MdElement::table({}));
    if (take_word("Link")) return end_of(MdElement::of(MdElementKind::Link));
    if (take_word("Image")) return end_of(MdElement::of(MdElementKind::Image));
    if (take_word("Front+")) return end_of(MdElement::frontmatter(FrontmatterDelimiter::Pluses));
    if (take_word("Front")) return end_of(MdElement::frontmatter(FrontmatterDelimiter::Dashes));
    return false;
  }

  bool read_token(MdEventList& out) {
    if (take("/")) return read_end(out);
    std::string s;
    // A quote in second place marks the one-letter tokens and settles them before the names are
    // tried: C"x" is a code span, while Cell and Code go on below.
    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
      const char letter = text_[pos_];
      ++pos_;
      if (!string(s)) return false;
      // T and O give the same kind of event and differ in who holds the text. F has its own
      // factory, so its table entry serves the writer alone.
      if (letter == 'T')
        out.push_back(MdEvent::text_event(keep(s)));
      else if (letter == 'O')
        out.push_back(MdEvent::text_event(MdText::owned(s)));
      else if (letter == 'F')
        out.push_back(MdEvent::footnote_ref(keep(s)));
      else {
        for (const TextToken& t : TEXT_TOKENS) {
          if (t.letter == letter) {
            out.push_back(MdEvent::with_text(t.kind, keep(s)));
            return true;
          }
        }
        return false;
      }
      return true;
    }
    auto start = [&](const MdElement& el) {
      out.push_back(MdEvent::start_of(el));
      return true;
    };
    for (const Named& n : PLAIN_ELEMENTS) {
      if (take_word(n.name)) return start(MdElement::of(n.kind));
    }
    if (take_word("Soft")) return (out.push_back(MdEvent::plain(MdEventKind::SoftLineBreak)), true);
    if (take_word("Hard")) return (out.push_back(MdEvent::plain(MdEventKind::HardLineBreak)), true);
    if (take_word("Rule")) return (out.push_back(MdEvent::plain(MdEventKind::ThematicBreak)), true);
    if (take("Task[x]")) return (out.push_back(MdEvent::task_marker(true)), true);
    if (take("Task[ ]")) return (out.push_back(MdEvent::task_marker(false)), true);
    std::uint64_t n = 0;
    // Html, Head and Hard have been tried by now, so what is left has to be a heading.
    if (take("H")) {
      return number(n) && n <= 255 && start(MdElement::heading(static_cast<std::uint8_t>(n)));
    }
    if (take("Quote")) {
      std::optional<CalloutKind> c;
      return callout(c) && start(MdElement::block_quote(c));
    }
    // The whole word means an indented block. Otherwise a quoted info string has to follow, and
    // Code"" is a fenced block with an empty one.
    if (take_word("Code")) return start(MdElement::indented_code());
    if (take("Code")) return string(s) && start(MdElement::fenced_code(keep(s)));
    if (take("List#")) return number(n) && start(MdElement::list(n));
    if (take_word("List")) return start(MdElement::list(std::nullopt));
    if (take("Footnote")) return string(s) && start(MdElement::footnote_definition(keep(s)));
    if (take("Table[")) {
      std::vector<ColumnAlignment> alignments;
      for (;;) {
        // Tested before the letters, so Table[] has no columns. The end test after it keeps
        // text_[pos_] in range when the bracket is missing.
        if (take("]")) return start(MdElement::table(std::move(alignments)));
        if (pos_ == text_.size()) return false;
        bool found = false;
        for (int i = 0; i < 4 && !found; ++i) {
          if (text_[pos_] == ALIGNMENTS[i]) {
            alignments.push_back(static_cast<ColumnAlignment>(i));
            found = true;
          }
        }
        if (!found) return false;
        ++pos_;
      }
    }
    if (take("Link")) return link(MdElementKind::Link, out);
    if (take("Image")) return link(MdElementKind::Image, out);
    if (take_word("Front+")) return start(MdElement::frontmatter(FrontmatterDelimiter::Pluses));
    if (take_word("Front")) return start(MdElement::frontmatter(FrontmatterDelimiter::Dashes));
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string notation(const MdEventList& events) {
  std::string out;
  for (const MdEvent& e : events) {
    // A token has at least one character, so an empty string means that nothing has been written
    // yet.
    if (!out.empty()) out += ' ';
    out += token(e);
  }
  return out;
}

// Nothing from an earlier call stays in out, but after a failure it may hold the events read so
// far. On success error is left as it was.
bool parse_notation(std::string_view text, MdEventList& out, std::string& error) {
  out.clear();
  return Reader(text).read(out, error);
}

// The borrowed texts point into the strings stored by keep() and not into text, so the argument
// may be a temporary.
MdEventList from_notation(std::string_view text) {
  MdEventList out;
  std::string error;
  if (!parse_notation(text, out, error)) throw std::invalid_argument("event notation: " + error);
  return out;
}

}  // namespace tarnwick::testing
