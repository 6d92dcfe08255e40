// The conversion of one note: read it, parse it, take the frontmatter block
// out of the stream, and pass every other event through the reference
// scanner. The scanner is a small state machine over whole text events: it
// holds back the events of a possible «[[...]]» or «![[...]]» until the
// pattern completes (they are replaced by a link or by the embedded content)
// or breaks (they pass through unchanged). It never looks inside a longer
// text, so brackets inside code or assembled text are never references.
// The parser hands the events over a few thousand at a time, cut between
// blocks, and the scanner takes each piece as it comes, so a long note's raw
// events are never all held beside its converted ones.
//
// The note is parsed with references read as units: the parser delivers
// «[[» text «]]» as the brackets and the text up to the first «]]» exactly as
// written, so emphasis markers, backticks, dollars or brackets in the text
// are part of the reference instead of breaking it, and a reference's
// brackets never become part of a Markdown link. A complete pattern that
// still cannot become a reference («[[]]», «[[Note#]]») stays as written
// and is reported in a warning.
#include <algorithm>
#include <string>

#include "lib/embed_cache.hpp"
#include "lib/comments.hpp"
#include "lib/embeds.hpp"
#include "lib/exporter.hpp"
#include "markdown/event_dump.hpp"
#include "markdown/parser.hpp"
#include "util/files.hpp"
#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

enum class State {
  Idle,                     // no reference under way
  ExpectInnerOpenBracket,   // after «[» or «![»
  ExpectReferenceText,      // after the second «[»
  InReferenceText,          // collecting the reference text
  ExpectFinalCloseBracket,  // after the first «]»
  FlushPending,             // completed or broken: flush when the next event arrives
};

enum class RefType { None, Link, Embed };

bool is_borrowed_text(const MdEvent& e, std::string_view text) {
  return e.kind == MdEventKind::Text && !e.text.is_owned() && e.text.view() == text;
}

// The warning for a «[[...]]» or «![[...]]» that cannot become a reference
// and stays in the note as written; `written` is the pattern as far as it
// goes.
void warn_not_a_reference(const Context& context, std::string_view written) {
  std::string warning = "Warning: Unable to read reference\n\tReference: '";
  warning.append(written);
  warning.append("'\n\tSource: '");
  warning.append(paths::display(context.current_note()));
  warning.append("'\n\n");
  context.warn(std::move(warning));
}

// The opening brackets of a pattern of `type`.
std::string_view opener_of(RefType type) { return type == RefType::Embed ? "![[" : "[["; }

// Makes every text of `event` owned, leaving texts that already are alone.
void make_owned(MdEvent& event) {
  const auto own = [](MdText& t) {
    if (!t.is_owned()) t = t.to_owned();
  };
  own(event.text);
  if (event.kind == MdEventKind::ElementStart && !event.element->has_no_payload()) {
    event.element.edit() = event.element->to_owned();
  }
}

// Block elements that hold blocks and put a prefix on every line inside them.
bool is_nesting_block(MdElementKind kind) {
  return kind == MdElementKind::BlockQuote || kind == MdElementKind::ListItem ||
         kind == MdElementKind::FootnoteDefinition;
}

// Lines that follow a «---» and a blank line at a note's top are its
// frontmatter when they decode as a YAML mapping (tools that add properties
// to notes write them this way); otherwise they stay ordinary Markdown.
bool decodes_as_frontmatter(std::string_view text) { return decode_frontmatter(text).has_value(); }

// The most events the output list reserves room for before it has them:
// 128 MB of address space.
constexpr std::size_t MAX_RESERVED_EVENTS = std::size_t{1} << 22;

constexpr ParserOptions CONVERSION_PARSER_OPTIONS = [] {
  ParserOptions o = NOTE_CONVERSION_OPTIONS;
  o.frontmatter_after_blank = decodes_as_frontmatter;
  return o;
}();

bool contains_heading(const MdEventList& events) {
  for (const MdEvent& e : events) {
    if (e.kind == MdEventKind::ElementStart && e.element->kind == MdElementKind::Heading) {
      return true;
    }
  }
  return false;
}

// The converted events. It keeps track of an open heading so that an embed
// whose content holds headings can be placed after the heading instead of
// inside it (a heading cannot hold a heading), and of the block nesting depth,
// embedded content included.
//
// The output goes to a list of its own, or, for a note parsed into one list,
// into that list itself, behind the scanner: the scanner moves each event out
// of its slot before it pushes anything, so the slots it has passed are free.
// A note is then held in one list instead of two. Only when embedded content
// would overtake the scanner do further events go to a second list, joined to
// the first at the end.
class Output {
 public:
  // Output to a list of its own, with room for `expected` events.
  explicit Output(std::size_t expected) { spill_.reserve(expected); }
  // Output into `parsed`, behind the reader.
  explicit Output(MdEventList& parsed) : in_place_(&parsed) {}

  // Slots before `index` of the parsed list have been read.
  void set_read(std::size_t index) { read_ = index; }

  void push(MdEvent event) {
    if (event.kind == MdEventKind::ElementStart && is_nesting_block(event.element->kind)) {
      if (++block_depth_ > BLOCK_NESTING_LIMIT) too_deep_ = true;
    } else if (event.kind == MdEventKind::ElementEnd && is_nesting_block(event.end.kind) &&
               block_depth_ > 0) {
      --block_depth_;
    }
    if (reopen_level_ != 0) {
      const bool closes = event.kind == MdEventKind::ElementEnd &&
                          event.end.kind == MdElementKind::Heading;
      const std::uint8_t level = reopen_level_;
      reopen_level_ = 0;
      // The rest of the split heading was empty: drop it rather than write
      // an empty heading.
      if (closes) return;
      push(MdEvent::start_of(MdElement::heading(level)));
    }
    if (event.kind == MdEventKind::ElementStart && event.element->kind == MdElementKind::Heading) {
      heading_level_ = event.element->level;
    } else if (event.kind == MdEventKind::ElementEnd &&
               event.end.kind == MdElementKind::Heading) {
      heading_level_ = 0;
    }
    if (in_place_ != nullptr && spill_.empty() && written_ < read_) {
      (*in_place_)[written_++] = std::move(event);
    } else {
      spill_.push_back(std::move(event));
    }
  }

  // Appends an embed's replacement. Inside a heading, content with headings
  // of its own ends the heading first; the heading's remaining text then
  // continues in a new heading of the same level. Right after such content
  // the heading is still ended: a second one follows without reopening it.
  void push_replacement(MdEventList replacement) {
    const bool in_heading = heading_level_ != 0 || reopen_level_ != 0;
    if (!in_heading || !contains_heading(replacement)) {
      for (MdEvent& e : replacement) push(std::move(e));
      return;
    }
    std::uint8_t level = reopen_level_;
    if (heading_level_ != 0) {
      level = heading_level_;
      push(MdEvent::end_of(MdElement::heading(level).end()));
    }
    reopen_level_ = 0;
    for (MdEvent& e : replacement) push(std::move(e));
    reopen_level_ = level;
  }

  MdEventList take() {
    if (reopen_level_ != 0) {
      // The note ended inside the split heading (the parser never does this).
      push(MdEvent::start_of(MdElement::heading(reopen_level_)));
      push(MdEvent::end_of(MdElement::heading(heading_level_).end()));
    }
    if (in_place_ == nullptr) return std::move(spill_);
    MdEventList& events = *in_place_;
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(written_), events.end());
    events.insert(events.end(), std::make_move_iterator(spill_.begin()),
                  std::make_move_iterator(spill_.end()));
    spill_ = MdEventList();
    return std::move(events);
  }

  // Whether blocks were nested deeper than BLOCK_NESTING_LIMIT.
  bool too_deep() const { return too_deep_; }

 private:
  MdEventList* in_place_ = nullptr;  // the parsed list, when the output goes into it
  std::size_t written_ = 0;          // (*in_place_)[0, written_) is the output so far
  std::size_t read_ = 0;
  MdEventList spill_;  // the output, or what follows written_ once it caught up with read_
  std::size_t block_depth_ = 0;
  bool too_deep_ = false;
  std::uint8_t heading_level_ = 0;
  std::uint8_t reopen_level_ = 0;
};

// The reference scanner, fed the parsed events a list at a time (the whole
// note, or the pieces the parser hands over); its state carries over from
// one list to the next.
class Scanner {
 public:
  Scanner(const Exporter& exporter, const std::string& path, const Context& context,
          Output& output)
      : exporter_(exporter), path_(path), context_(context), output_(output) {
    buffer_.reserve(5);
  }

  // Scans `parsed`, moving its events out. False when the note failed
  // (failure() says why); nothing more should be fed then.
  bool feed(MdEventList& parsed);
  // The end of the note: a reference still open stays as it was written.
  bool finish() {
    flush();
    return !check_depth();
  }

  std::optional<ExportError>& failure() { return failure_; }
  std::string& frontmatter_text() { return frontmatter_text_; }

 private:
  void flush() {
    for (MdEvent& e : buffer_) output_.push(std::move(e));
    buffer_.clear();
  }
  bool check_depth() {
    if (!output_.too_deep()) return false;
    failure_ = ExportError::block_nesting_too_deep(path_, BLOCK_NESTING_LIMIT);
    return true;
  }

  const Exporter& exporter_;
  const std::string& path_;
  const Context& context_;
  Output& output_;
  MdEventList buffer_;
  std::string reference_text_;
  RefType ref_type_ = RefType::None;
  State state_ = State::Idle;
  std::string frontmatter_text_;
  std::optional<ExportError> failure_;
};

bool Scanner::feed(MdEventList& parsed) {
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (check_depth()) return false;
    MdEvent& event = parsed[i];
    output_.set_read(i);
    if (event.kind == MdEventKind::ElementStart &&
        event.element->kind == MdElementKind::FrontmatterBlock) {
      // The frontmatter block never reaches the scanner or the output.
      for (++i; i < parsed.size(); ++i) {
        const MdEvent& inner = parsed[i];
        if (inner.kind == MdEventKind::ElementEnd &&
            inner.end.kind == MdElementKind::FrontmatterBlock) {
          break;
        }
        if (inner.kind != MdEventKind::Text) {
          invariant_stop("Encountered an unexpected event while processing frontmatter in " +
                         paths::display(path_) +
                         ". Please report this as a bug with a copy of the note contents and "
                         "this text: \n\nEvent: " +
                         dump_event(inner) + "\n");
        }
        frontmatter_text_.append(inner.text.view());
      }
      continue;
    }

    if (state_ == State::FlushPending) {
      flush();
      ref_type_ = RefType::None;
      reference_text_.clear();
      state_ = State::Idle;
    }
    buffer_.push_back(std::move(event));
    output_.set_read(i + 1);
    const MdEvent& e = buffer_.back();
    const bool is_text = e.kind == MdEventKind::Text;
    const bool open_bracket = is_borrowed_text(e, "[");
    const bool close_bracket = is_borrowed_text(e, "]");

    switch (state_) {
      case State::Idle:
        if (open_bracket) {
          ref_type_ = RefType::Link;
          state_ = State::ExpectInnerOpenBracket;
        } else if (is_borrowed_text(e, "![")) {
          ref_type_ = RefType::Embed;
          state_ = State::ExpectInnerOpenBracket;
        } else {
          output_.push(std::move(buffer_.back()));
          buffer_.clear();
        }
        break;
      case State::ExpectInnerOpenBracket:
        if (is_borrowed_text(e, "![")) {
          // «[![[x]]»: the first bracket is plain text, and the embed
          // starts here (left in the pattern, it would vanish unreported).
          output_.push(std::move(buffer_.front()));
          buffer_.erase(buffer_.begin());
          ref_type_ = RefType::Embed;
          break;
        }
        state_ = open_bracket ? State::ExpectReferenceText : State::FlushPending;
        break;
      case State::ExpectReferenceText:
        // The pieces of a parse end between blocks, so the bracket after this
        // one, if any, is in the same list.
        if (close_bracket && i + 1 < parsed.size() && is_borrowed_text(parsed[i + 1], "]")) {
          warn_not_a_reference(context_, std::string(opener_of(ref_type_)) + "]]");
        }
        if (close_bracket || !is_text) {
          state_ = State::FlushPending;
        } else {
          reference_text_.append(e.text.view());
          state_ = State::InReferenceText;
        }
        break;
      case State::InReferenceText:
        if (close_bracket) {
          state_ = State::ExpectFinalCloseBracket;
        } else if (is_text) {
          reference_text_.append(e.text.view());
        } else {
          state_ = State::FlushPending;
        }
        break;
      case State::ExpectFinalCloseBracket: {
        state_ = State::FlushPending;
        if (!close_bracket) break;
        if (ref_type_ == RefType::None) {
          invariant_stop("In state ExpectFinalCloseBracket but ref_type is None");
        }
        // A text the reference syntax does not match stays as written.
        const auto reference = TarnwickNoteReference::from_str(reference_text_);
        if (!reference) {
          warn_not_a_reference(context_,
                               std::string(opener_of(ref_type_)) + reference_text_ + "]]");
          break;
        }
        if (ref_type_ == RefType::Link) {
          MdEventList link = exporter_.make_link_to_file(*reference, context_);
          buffer_.clear();
          output_.push_replacement(std::move(link));
        } else {
          auto embedded = exporter_.embed_file(*reference, context_);
          if (!embedded) {
            failure_ = std::move(embedded).error();
            return false;
          }
          buffer_.clear();
          output_.push_replacement(std::move(*embedded));
        }
        break;
      }
      case State::FlushPending:
        break;
    }
  }
  output_.set_read(parsed.size());
  return true;
}

}  // namespace

ExportResult<ConvertedNote> Exporter::parse_tarnwick_note(const std::string& path,
                                                          const Context& context) const {
  auto nesting = check_nesting(context);
  if (!nesting) return unexpected(std::move(nesting).error());
  // The outermost conversion on this thread (the exported note) owns the
  // embed cache.
  const EmbedCacheScope cache_scope;

  auto read = files::read_file(path);
  if (!read) {
    return unexpected(
        ExportError::read_error(path, files::open_failure(path, std::move(read).error())));
  }
  const std::string& text = *read;
  if (!utf8::is_valid(text)) {
    return unexpected(
        ExportError::read_error(path, IoError::custom("stream did not contain valid UTF-8")));
  }

  const bool whole = strip_comments_ && text.find("%%") != std::string::npos;
  MdEventList parsed;
  bool scanned = false;
  if (whole) {
    // A comment may run across blocks: its removal needs the whole note at
    // once. The output then takes the parsed list's slots.
    parsed = strip_comments(parse_markdown(text, CONVERSION_PARSER_OPTIONS));
  }
  // Room for the events of a note of ordinary density, so that the list does
  // not regrow (and briefly exist twice) while it fills; a denser note's list
  // grows past it. Pages the list does not reach are never touched, but the
  // room is capped so that a huge note does not ask for address space in
  // proportion to it.
  const std::size_t expected = std::min<std::size_t>(text.size() / 4 + 16, MAX_RESERVED_EVENTS);
  Output output = whole ? Output(parsed) : Output(expected);
  Scanner scanner(*this, path, context, output);
  if (whole) {
    scanned = scanner.feed(parsed);
  } else {
    scanned = true;
    parse_markdown_pieces(text, CONVERSION_PARSER_OPTIONS, [&](MdEventList& piece) {
      scanned = scanner.feed(piece);
      return scanned;
    });
  }
  if (!scanned || !scanner.finish()) return unexpected(std::move(*scanner.failure()));
  const std::string& frontmatter_text = scanner.frontmatter_text();

  auto frontmatter = decode_frontmatter(frontmatter_text.empty() ? "{}" : frontmatter_text);
  if (!frontmatter) {
    return unexpected(ExportError::frontmatter_decode_error(path, frontmatter.error().message));
  }
  ConvertedNote note{std::move(*frontmatter), output.take()};
  for (MdEvent& e : note.events) make_owned(e);
  return note;
}

}  // namespace tarnwick
