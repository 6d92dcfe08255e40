// Decoding a frontmatter block: libyaml's parser events are folded into a
// YamlValue tree with an explicit stack of open collections, so that no input
// can make the decoder recurse. Limits are checked before anything is built:
// the nesting depth before a collection is opened, the alias budget before an
// anchored value is copied.
//
// Aliases are expanded by copying the anchored value. Anchors do not keep
// copies of their values (a document that anchors every level of a deep tree
// would otherwise hold one copy per level); each anchor remembers where its
// value sits in the tree being built, as a chain of child positions shared
// with its enclosing collections, and an alias walks that chain.
//
// Error texts follow one pattern: the cause, then " at line L column C"
// (1-based) for the node that caused it, left out when that node starts the
// text. The node chosen is the one a reader has to look at: the repeated key
// of a duplicate, the alias of an unknown anchor or of an exhausted alias
// budget, the collection that nests too deep, the second document's start.
// "EOF while parsing a value" has no position: it is about the whole text.
#include <yaml.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "frontmatter/frontmatter.hpp"
#include "frontmatter/scalars.hpp"

namespace tarnwick {

namespace {

using namespace yaml_scalars;

constexpr std::string_view INT_TAG = "tag:yaml.org,2002:int";
constexpr std::string_view FLOAT_TAG = "tag:yaml.org,2002:float";
constexpr std::string_view BOOL_TAG = "tag:yaml.org,2002:bool";
constexpr std::string_view NULL_TAG = "tag:yaml.org,2002:null";

// The alias budget. Expanding an alias copies the anchored value, so a few
// lines of nested anchors and aliases ("billion laughs") can describe a tree
// exponentially larger than the text, and a long list of aliases to one large
// anchor a tree quadratically larger. The copies made for aliases may cost at
// most ALIAS_BUDGET_PER_INPUT_BYTE bytes of memory per byte of input, plus
// MIN_ALIAS_BUDGET so that small documents may reuse anchors freely; every
// copied node is charged sizeof(YamlValue) and every copied scalar its bytes.
// The decoded value thus stays within a constant factor of the input.
constexpr std::size_t ALIAS_BUDGET_PER_INPUT_BYTE = 16;
constexpr std::size_t MIN_ALIAS_BUDGET = std::size_t{4} << 20;  // 4 MiB

struct Mark {
  std::size_t line = 0;  // from 0
  std::size_t column = 0;
};

Mark mark_of(const yaml_mark_t& mark) { return Mark{mark.line, mark.column}; }

// " at line L column C", or nothing at the very start of the text.
std::string at(Mark mark) {
  if (mark.line == 0 && mark.column == 0) return "";
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

Unexpected<YamlError> fail(std::string message, Mark mark) {
  return unexpected(YamlError{message + at(mark)});
}
Unexpected<YamlError> fail(std::string message) {
  return unexpected(YamlError{std::move(message)});
}

// The line and column of byte `offset`, counted the way libyaml counts them
// (line breaks "\n", "\r\n" and "\r"; columns in characters), for the reader
// errors that libyaml reports by offset only.
Mark mark_at_offset(std::string_view text, std::size_t offset) {
  Mark mark;
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++mark.line;
      mark.column = 0;
    } else if (c != '\r' && (c & 0xC0) != 0x80) {
      ++mark.column;
    }
  }
  return mark;
}

// libyaml's problem text and position, then its context and the context's
// position when that differs ("did not find expected key at line 3 column 1,
// while parsing a block mapping" reads better than the problem alone).
YamlError syntax_error(const yaml_parser_t& parser, std::string_view text) {
  if (parser.error == YAML_MEMORY_ERROR || parser.problem == nullptr) {
    return YamlError{"out of memory while parsing YAML"};
  }
  Mark problem = mark_of(parser.problem_mark);
  if (parser.error == YAML_READER_ERROR) problem = mark_at_offset(text, parser.problem_offset);
  std::string message = parser.problem + at(problem);
  if (parser.context != nullptr) {
    message += ", ";
    message += parser.context;
    const Mark context = mark_of(parser.context_mark);
    if (context.line != problem.line || context.column != problem.column) message += at(context);
  }
  return YamlError{message};
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {
    ok_ = yaml_parser_initialize(&parser_) != 0;
    if (!ok_) return;
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    // Frontmatter is UTF-8 like the rest of the note: no guessing at UTF-16.
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~Parser() {
    if (ok_) yaml_parser_delete(&parser_);
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The next event into `event` (which must be empty), or the syntax error.
  Result<void, YamlError> next(yaml_event_t& event) {
    if (!ok_) return fail("out of memory while parsing YAML");
    if (yaml_parser_parse(&parser_, &event) == 0) return unexpected(syntax_error(parser_, text_));
    return {};
  }

 private:
  std::string_view text_;
  yaml_parser_t parser_;
  bool ok_ = false;
};

// One parser event, deleted when it goes out of scope.
struct Event {
  yaml_event_t raw{};
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { yaml_event_delete(&raw); }
  yaml_event_type_t type() const { return raw.type; }
  Mark mark() const { return mark_of(raw.start_mark); }
};

std::string_view text_of(const yaml_char_t* chars) {
  return chars == nullptr ? std::string_view()
                          : std::string_view(reinterpret_cast<const char*>(chars));
}

// The size of what a node holds, used for the alias budget and depth.
struct Stats {
  std::size_t nodes = 0;
  std::size_t bytes = 0;
  std::size_t height = 0;  // collections on the longest path down, this one included
};

// Where a node sits in its parent: element `index` of a sequence, or the key
// or the value of entry `index` of a mapping.
struct Step {
  enum Slot : std::uint8_t { Element, Key, Value };
  std::size_t index = 0;
  Slot slot = Element;
  friend bool operator==(const Step&, const Step&) = default;
};

// A node's position from the root, as a chain shared by all nodes below one
// collection: the collection's own chain link plus one step per node.
struct PathLink {
  std::shared_ptr<const PathLink> parent;
  Step step;
};

struct Anchor {
  std::uint64_t definition = 0;  // tells a redefinition apart from the node that is still open
  bool open = true;              // the anchored collection has not ended yet
  std::shared_ptr<const PathLink> parent;  // the chain of the anchored node's parent
  Step step;                               // the anchored node within that parent
  Stats stats;
};

struct Frame {
  bool is_mapping = false;
  YamlValue value;                       // a Sequence or a Mapping
  bool want_value = false;               // mapping: the next node is the value of the last key
  Step position;                         // within the parent frame (unused for the root)
  std::shared_ptr<const PathLink> path;  // this collection's chain (null for the root)
  std::string tag;                       // local tag to attach when it ends
  std::string anchor;
  std::uint64_t anchor_definition = 0;
  bool has_anchor = false;
  Stats stats;
  Mark start;  // where the collection starts (for a duplicate key)
};

// The kind of a value as an invalid-type message names it.
std::string describe(const YamlValue& value) {
  switch (value.type()) {
    case YamlValue::Type::Null:
      return "unit value";
    case YamlValue::Type::Bool:
      return std::string("boolean `") + (value.as_bool() ? "true" : "false") + "`";
    case YamlValue::Type::PosInt:
      return "integer `" + std::to_string(value.as_pos_int()) + "`";
    case YamlValue::Type::NegInt:
      return "integer `" + std::to_string(value.as_neg_int()) + "`";
    case YamlValue::Type::Float:
      return "floating point `" + format_float(value.as_float()) + "`";
    case YamlValue::Type::String:
      return "string " + quote_for_message(value.as_string());
    case YamlValue::Type::Sequence:
      return "sequence";
    case YamlValue::Type::Mapping:
      return "map";
    case YamlValue::Type::Tagged:
      return describe(value.tagged_value());
  }
  return "value";
}

std::string duplicate_message(const YamlValue& key) {
  switch (key.type()) {
    case YamlValue::Type::Null:
      return "duplicate entry with null key";
    case YamlValue::Type::String:
      return "duplicate entry with key `" + key.as_string() + "`";
    case YamlValue::Type::Bool:
      return std::string("duplicate entry with key ") + (key.as_bool() ? "true" : "false");
    case YamlValue::Type::PosInt:
      return "duplicate entry with key " + std::to_string(key.as_pos_int());
    case YamlValue::Type::NegInt:
      return "duplicate entry with key " + std::to_string(key.as_neg_int());
    case YamlValue::Type::Float:
      return "duplicate entry with key " + format_float(key.as_float());
    default:
      return "duplicate entry in YAML map";
  }
}

// An integer that fits 128 bits but not the value model's 64: the number was
// read as a 128-bit integer, a type the model does not have.
std::string big_integer_kind(const Integer& integer) {
  return "integer `" + format_integer(integer) + "` as " + (integer.negative ? "i128" : "u128");
}

// The value of an untagged plain scalar, or the invalid-type failure of a
// 128-bit integer, worded with what was `expected` there. The text is kept
// with the value where its canonical form would change what a YAML 1.1
// loader reads.
Result<YamlValue, YamlError> plain_value(std::string_view text, std::string_view expected,
                                         Mark mark) {
  const Plain plain = resolve_plain(text);
  YamlValue value;
  switch (plain.kind) {
    case PlainKind::Null:
      break;
    case PlainKind::Bool:
      value = YamlValue::boolean(plain.boolean);
      break;
    case PlainKind::PosInt:
      value = YamlValue::pos_int(plain.pos_int);
      break;
    case PlainKind::NegInt:
      value = YamlValue::neg_int(plain.neg_int);
      break;
    case PlainKind::BigInt:
      return fail(
          "invalid type: " + big_integer_kind(plain.big) + ", expected " + std::string(expected),
          mark);
    case PlainKind::Float:
      value = YamlValue::floating(plain.floating);
      break;
    case PlainKind::String:
      value = YamlValue::string(std::string(text));
      break;
  }
  if (!canonical_form_reads_alike(text, plain)) value.set_plain_spelling(std::string(text));
  return value;
}

// A standard tag whose text does not fit its type: the text as written and
// what the tag asked for ("invalid value: string \"yes\", expected a
// boolean"), so the reader sees both the culprit and the fix.
Unexpected<YamlError> invalid_value(std::string_view text, std::string_view expected, Mark mark) {
  return fail(
      "invalid value: string " + quote_for_message(text) + ", expected " + std::string(expected),
      mark);
}

// The value of a scalar event. Quoted and block scalars are strings; a local
// tag («!name») wraps the untagged reading; the standard integer, float,
// boolean and null tags force their type; any other tag gives a string.
Result<YamlValue, YamlError> scalar_value(const yaml_event_t& event, std::string_view expected) {
  const auto& scalar = event.data.scalar;
  const std::string_view text(reinterpret_cast<const char*>(scalar.value), scalar.length);
  const std::string_view tag = text_of(scalar.tag);
  const bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE;
  const Mark mark = mark_of(event.start_mark);

  // The non-specific tag «! text» asks for no type resolution: a string.
  if (tag == "!") return YamlValue::string(std::string(text));
  if (scalar.tag == nullptr || (!tag.empty() && tag[0] == '!')) {
    Result<YamlValue, YamlError> value =
        plain ? plain_value(text, expected, mark)
              : Result<YamlValue, YamlError>(YamlValue::string(std::string(text)));
    if (!value || scalar.tag == nullptr) return value;
    return YamlValue::tagged(std::string(tag), std::move(*value));
  }
  // The standard tags are not written back: a YAML 1.1 loader reads the
  // tagged text as the tag says, and the output as a plain scalar. So the
  // value needs a form that such a loader reads as this number, whatever
  // text the tag was attached to.
  if (tag == INT_TAG) {
    const Plain resolved = resolve_plain(text);
    // Written in decimal, which every loader reads alike.
    if (resolved.kind == PlainKind::PosInt) return YamlValue::pos_int(resolved.pos_int);
    if (resolved.kind == PlainKind::NegInt) return YamlValue::neg_int(resolved.neg_int);
    if (resolved.kind == PlainKind::BigInt) return plain_value(text, expected, mark);
    return invalid_value(text, "an integer", mark);
  }
  if (tag == FLOAT_TAG) {
    if (const std::optional<double> d = parse_float(text)) {
      YamlValue value = YamlValue::floating(*d);
      if (std::string safe = yaml11_float_text(*d); safe != format_float(*d))
        value.set_plain_spelling(std::move(safe));
      return value;
    }
    return invalid_value(text, "a floating-point number", mark);
  }
  if (tag == BOOL_TAG) {
    if (const std::optional<bool> b = parse_bool(text)) return YamlValue::boolean(*b);
    return invalid_value(text, "a boolean", mark);
  }
  if (tag == NULL_TAG) {
    if (text.empty() || is_null_word(text)) return YamlValue::null();
    return invalid_value(text, "null", mark);
  }
  return YamlValue::string(std::string(text));
}

class Decoder {
 public:
  explicit Decoder(std::string_view text)
      : parser_(text), budget_(ALIAS_BUDGET_PER_INPUT_BYTE * text.size() + MIN_ALIAS_BUDGET) {}

  Result<Frontmatter, YamlError> run() {
    {
      Event start;
      if (auto r = parser_.next(start.raw); !r) return unexpected(std::move(r).error());
    }
    Event document;
    if (auto r = parser_.next(document.raw); !r) return unexpected(std::move(r).error());
    if (document.type() == YAML_STREAM_END_EVENT) return fail("EOF while parsing a value");

    Frontmatter result;
    {
      Event root;
      if (auto r = parser_.next(root.raw); !r) return unexpected(std::move(r).error());
      switch (root.type()) {
        case YAML_MAPPING_START_EVENT: {
          if (auto r = open(root, true); !r) return unexpected(std::move(r).error());
          auto built = build();
          if (!built) return unexpected(std::move(built).error());
          result = std::move(*built);
          break;
        }
        case YAML_SCALAR_EVENT: {
          const auto& scalar = root.raw.data.scalar;
          // A document without content: its root is an empty plain scalar.
          if (scalar.length == 0 && scalar.style == YAML_PLAIN_SCALAR_STYLE) break;
          auto value = scalar_value(root.raw, "a YAML mapping");
          if (!value) return unexpected(std::move(value).error());
          return fail("invalid type: " + describe(*value) + ", expected a YAML mapping",
                      root.mark());
        }
        case YAML_SEQUENCE_START_EVENT:
          return fail("invalid type: sequence, expected a YAML mapping", root.mark());
        case YAML_ALIAS_EVENT:
          return fail("unknown anchor", root.mark());
        default:
          return fail("unexpected YAML event", root.mark());
      }
    }

    {
      Event end;  // the first document's end
      if (auto r = parser_.next(end.raw); !r) return unexpected(std::move(r).error());
    }
    Event after;
    if (auto r = parser_.next(after.raw); !r) return unexpected(std::move(r).error());
    if (after.type() == YAML_DOCUMENT_START_EVENT) {
      return fail("deserializing from YAML containing more than one document is not supported",
                  after.mark());
    }
    return result;
  }

 private:
  // Opens a collection for `event` (a sequence or mapping start), after the
  // depth check.
  Result<void, YamlError> open(const Event& event, bool is_mapping) {
    if (frames_.size() + 1 > MAX_FRONTMATTER_DEPTH)
      return fail("recursion limit exceeded", event.mark());
    const yaml_char_t* anchor =
        is_mapping ? event.raw.data.mapping_start.anchor : event.raw.data.sequence_start.anchor;
    const std::string_view tag =
        text_of(is_mapping ? event.raw.data.mapping_start.tag : event.raw.data.sequence_start.tag);

    Frame frame;
    frame.is_mapping = is_mapping;
    frame.value = is_mapping ? YamlValue::mapping(YamlMapping()) : YamlValue::sequence({});
    frame.stats = Stats{1, 0, 1};
    frame.start = event.mark();
    if (!frames_.empty()) {
      frame.position = next_position();
      frame.path = std::make_shared<const PathLink>(PathLink{frames_.back().path, frame.position});
      // Tags of collections: a local one makes a tagged value; the standard
      // ones name what the collection already is. The root keeps no tag.
      // The non-specific tag «!» adds nothing to a collection.
      if (tag.size() > 1 && tag[0] == '!') frame.tag = std::string(tag);
    }
    frame.stats.bytes = frame.tag.size();
    if (anchor != nullptr) {
      frame.has_anchor = true;
      frame.anchor = std::string(text_of(anchor));
      frame.anchor_definition = ++definitions_;
      Anchor& entry = anchors_[frame.anchor];
      entry = Anchor{};
      entry.definition = frame.anchor_definition;
    }
    frames_.push_back(std::move(frame));
    return {};
  }

  // Where the next completed node goes in the innermost open collection.
  Step next_position() const {
    const Frame& top = frames_.back();
    if (!top.is_mapping) return Step{top.value.as_sequence().size(), Step::Element};
    const std::size_t size = top.value.as_mapping().size();
    return top.want_value ? Step{size - 1, Step::Value} : Step{size, Step::Key};
  }

  // Reads events until the root mapping ends.
  Result<Frontmatter, YamlError> build() {
    while (true) {
      Event event;
      if (auto r = parser_.next(event.raw); !r) return unexpected(std::move(r).error());
      switch (event.type()) {
        case YAML_SCALAR_EVENT: {
          auto value = scalar_value(event.raw, "any YAML value");
          if (!value) return unexpected(std::move(value).error());
          const auto& scalar = event.raw.data.scalar;
          const Stats stats{1, scalar.length + text_of(scalar.tag).size(), 0};
          const std::string_view anchor = text_of(scalar.anchor);
          if (auto r = place(std::move(*value), stats, event.mark(),
                             scalar.anchor != nullptr ? &anchor : nullptr, 0);
              !r) {
            return unexpected(std::move(r).error());
          }
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT:
          if (auto r = open(event, event.type() == YAML_MAPPING_START_EVENT); !r) {
            return unexpected(std::move(r).error());
          }
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          Frame frame = std::move(frames_.back());
          frames_.pop_back();
          if (frames_.empty()) return std::move(frame.value.as_mapping());
          YamlValue value = std::move(frame.value);
          if (!frame.tag.empty()) value = YamlValue::tagged(std::move(frame.tag), std::move(value));
          const std::string_view anchor = frame.anchor;
          if (auto r = place(std::move(value), frame.stats, frame.start,
                             frame.has_anchor ? &anchor : nullptr, frame.anchor_definition);
              !r) {
            return unexpected(std::move(r).error());
          }
          break;
        }
        case YAML_ALIAS_EVENT:
          if (auto r = expand(event); !r) return unexpected(std::move(r).error());
          break;
        default:
          return fail("unexpected YAML event", event.mark());
      }
    }
  }

  // Puts a completed node into the innermost open collection and records its
  // anchor. `mark` is where the node starts (for a duplicate key).
  // `definition` is the anchor definition of a collection (0 for scalars and
  // aliases, whose anchors are defined here).
  Result<void, YamlError> place(YamlValue value, const Stats& stats, Mark mark,
                                const std::string_view* anchor, std::uint64_t definition) {
    Frame& top = frames_.back();
    const Step position = next_position();
    if (top.is_mapping) {
      YamlMapping& mapping = top.value.as_mapping();
      if (top.want_value) {
        mapping.value_at(position.index) = std::move(value);
      } else {
        YamlValue placeholder;
        if (!mapping.try_insert(value, placeholder)) return fail(duplicate_message(value), mark);
      }
      top.want_value = !top.want_value;
    } else {
      top.value.as_sequence().push_back(std::move(value));
    }
    top.stats.nodes += stats.nodes;
    top.stats.bytes += stats.bytes;
    top.stats.height = std::max(top.stats.height, stats.height + 1);

    if (anchor != nullptr) {
      Anchor* entry = nullptr;
      if (definition == 0) {
        entry = &anchors_[std::string(*anchor)];
        *entry = Anchor{};
        entry->definition = ++definitions_;
      } else if (auto found = anchors_.find(std::string(*anchor));
                 found != anchors_.end() && found->second.definition == definition) {
        // A collection's anchor counts only if no later node took the name.
        entry = &found->second;
      }
      if (entry != nullptr) {
        entry->open = false;
        entry->parent = top.path;
        entry->step = position;
        entry->stats = stats;
      }
    }
    return {};
  }

  // Expands an alias in place: checks that the anchor exists and is
  // complete, that the copy neither nests too deep nor exhausts the alias
  // budget, then copies the anchored value.
  Result<void, YamlError> expand(const Event& event) {
    const auto found = anchors_.find(std::string(text_of(event.raw.data.alias.anchor)));
    if (found == anchors_.end()) return fail("unknown anchor", event.mark());
    const Anchor& anchor = found->second;
    // An alias inside its own anchored collection would expand without end.
    if (anchor.open) return fail("recursion limit exceeded", event.mark());
    if (frames_.size() + anchor.stats.height > MAX_FRONTMATTER_DEPTH) {
      return fail("recursion limit exceeded", event.mark());
    }
    const std::size_t cost = anchor.stats.nodes * sizeof(YamlValue) + anchor.stats.bytes;
    if (cost > budget_) return fail("repetition limit exceeded", event.mark());
    budget_ -= cost;
    YamlValue copy = *locate(anchor);
    const Stats stats = anchor.stats;
    return place(std::move(copy), stats, event.mark(), nullptr, 0);
  }

  // The anchored node: walks its chain from the root, through the open
  // collections while the chain follows them, then through completed ones.
  const YamlValue* locate(const Anchor& anchor) const {
    std::vector<Step> steps{anchor.step};
    for (const PathLink* link = anchor.parent.get(); link != nullptr; link = link->parent.get()) {
      steps.push_back(link->step);
    }
    std::reverse(steps.begin(), steps.end());
    const YamlValue* node = &frames_.front().value;
    bool on_open_chain = true;
    for (std::size_t level = 0; level < steps.size(); ++level) {
      const Step& step = steps[level];
      if (on_open_chain && level + 1 < frames_.size() && frames_[level + 1].position == step) {
        node = &frames_[level + 1].value;
        continue;
      }
      on_open_chain = false;
      if (node->type() == YamlValue::Type::Tagged) node = &node->tagged_value();
      if (step.slot == Step::Element) {
        node = &node->as_sequence()[step.index];
      } else {
        const auto& entry = node->as_mapping().entries()[step.index];
        node = step.slot == Step::Key ? &entry.first : &entry.second;
      }
    }
    return node;
  }

  Parser parser_;
  std::size_t budget_;
  std::vector<Frame> frames_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::uint64_t definitions_ = 0;
};

}  // namespace

Result<Frontmatter, YamlError> decode_frontmatter(std::string_view text) {
  Decoder decoder(text);
  return decoder.run();
}

}  // namespace tarnwick
