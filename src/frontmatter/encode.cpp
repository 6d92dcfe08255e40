// Encoding a frontmatter block through libyaml's emitter: UTF-8 with unicode
// on, unlimited width, indentation 2, "\n" breaks, implicit document start
// and end, every collection in the "any" style. The value tree is walked with
// an explicit stack, so a deep value cannot make the encoder recurse.
//
// What a YAML 1.1 loader reads. Site generators load the block with one, and
// it reads some plain scalars otherwise than the decoder does ("012" is
// octal there, "1e3" a string, "yes" a boolean). Scalars are written in
// their canonical form except where such a loader would then read another
// value than it read in the note: those carry the plain text to write
// (YamlValue::plain_spelling), and strings it would misread plain are quoted.
//
// Characters outside the Basic Multilingual Plane. libyaml 0.2.5's emitter
// counts them as unprintable and writes their strings double-quoted with
// "\U" escapes, while non-ASCII text, emoji included, must be written as it
// is and in the style it would otherwise get. So each such character is
// handed to libyaml as a stand-in that libyaml treats exactly like printable
// text of the same byte length (its simple-key rule counts bytes): one BMP
// character that occurs nowhere in the frontmatter's strings followed by one
// ASCII letter or digit, four bytes like the original. After emitting, every
// occurrence of a stand-in's BMP character is one of ours (the character
// occurs in no string, libyaml writes printable characters of scalars
// unescaped, and tags go out percent-encoded), and is replaced by the
// original character.
#include <yaml.h>

#include <array>
#include <bitset>
#include <unordered_map>

#include "frontmatter/frontmatter.hpp"
#include "frontmatter/scalars.hpp"
#include "util/utf8.hpp"

namespace tarnwick {

namespace {

using namespace yaml_scalars;

bool is_supplementary_lead(unsigned char c) { return c >= 0xF0; }

// The code point of the valid UTF-8 sequence at `text[pos]` and its length.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  return utf8::decode(text, pos, length);
}

// The stand-ins of one encoding: which supplementary characters the
// frontmatter uses, and the four-byte stand-in of each.
class StandIns {
 public:
  // Scans every string of `frontmatter` (keys and values); prepares nothing
  // when none holds a supplementary character.
  explicit StandIns(const Frontmatter& frontmatter) {
    std::vector<const YamlValue*> pending;
    for (const auto& [key, value] : frontmatter.entries()) {
      pending.push_back(&key);
      pending.push_back(&value);
    }
    while (!pending.empty()) {
      const YamlValue* value = pending.back();
      pending.pop_back();
      switch (value->type()) {
        case YamlValue::Type::String:
          scan(value->as_string());
          break;
        case YamlValue::Type::Sequence:
          for (const YamlValue& item : value->as_sequence()) pending.push_back(&item);
          break;
        case YamlValue::Type::Mapping:
          for (const auto& [key, item] : value->as_mapping().entries()) {
            pending.push_back(&key);
            pending.push_back(&item);
          }
          break;
        case YamlValue::Type::Tagged:
          pending.push_back(&value->tagged_value());
          break;
        default:
          break;
      }
    }
    if (!originals_.empty()) choose_carriers();
  }

  bool active() const { return !carriers_.empty(); }

  // `text` with every supplementary character that has a stand-in replaced
  // by it. Characters beyond the stand-in supply stay (libyaml escapes them).
  std::string substitute(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
      if (!is_supplementary_lead(static_cast<unsigned char>(text[pos]))) {
        out += text[pos++];
        continue;
      }
      std::size_t length = 0;
      const char32_t cp = code_point_at(text, pos, length);
      const auto found = number_of_.find(cp);
      if (found != number_of_.end() && found->second / ALNUM.size() < carriers_.size()) {
        utf8::append(out, carriers_[found->second / ALNUM.size()]);
        out += ALNUM[found->second % ALNUM.size()];
      } else {
        out.append(text.substr(pos, length));
      }
      pos += length;
    }
    return out;
  }

  // The emitted text with every stand-in turned back into its character.
  std::string restore(std::string_view emitted) const {
    std::string out;
    out.reserve(emitted.size());
    for (std::size_t pos = 0; pos < emitted.size();) {
      const unsigned char c = static_cast<unsigned char>(emitted[pos]);
      if (c >= 0xE0 && c < 0xF0 && pos + 3 < emitted.size()) {
        std::size_t length = 0;
        const char32_t cp = code_point_at(emitted, pos, length);
        const auto carrier = carrier_slot_.find(cp);
        if (length == 3 && carrier != carrier_slot_.end()) {
          const std::size_t digit = ALNUM.find(emitted[pos + 3]);
          const std::size_t number = carrier->second * ALNUM.size() + digit;
          if (digit != std::string_view::npos && number < originals_.size()) {
            utf8::append(out, originals_[number]);
            pos += 4;
            continue;
          }
        }
      }
      out += emitted[pos++];
    }
    return out;
  }

 private:
  static constexpr std::string_view ALNUM =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

  void scan(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c < 0xE0) {
        ++pos;
        continue;
      }
      std::size_t length = 0;
      const char32_t cp = code_point_at(text, pos, length);
      if (length == 3) {
        used_.set(cp);
      } else if (length == 4 && number_of_.emplace(cp, originals_.size()).second) {
        originals_.push_back(cp);
      }
      pos += length;
    }
  }

  // Picks enough carrier characters (62 stand-ins each) among three-byte
  // characters that libyaml treats as plain printable text (no line breaks
  // U+2028 and U+2029, no byte-order mark, no noncharacters U+FFFE/U+FFFF)
  // and that no string uses. The private use area comes first.
  void choose_carriers() {
    const std::size_t needed = (originals_.size() + ALNUM.size() - 1) / ALNUM.size();
    const std::array<std::pair<char32_t, char32_t>, 3> ranges{
        {{0xE000, 0xF8FF}, {0x0800, 0xD7FF}, {0xF900, 0xFFFD}}};
    for (const auto& [first, last] : ranges) {
      for (char32_t cp = first; cp <= last && carriers_.size() < needed; ++cp) {
        if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || used_.test(cp)) continue;
        carrier_slot_.emplace(cp, carriers_.size());
        carriers_.push_back(cp);
      }
    }
  }

  std::bitset<0x10000> used_;                            // three-byte characters in some string
  std::vector<char32_t> originals_;                      // stand-in number -> character
  std::unordered_map<char32_t, std::size_t> number_of_;  // character -> stand-in number
  std::vector<char32_t> carriers_;                       // carrier slot -> BMP character
  std::unordered_map<char32_t, std::size_t> carrier_slot_;
};

int append_output(void* data, unsigned char* buffer, std::size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_char_t* chars(const std::string& text) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.c_str()));
}

class Emitter {
 public:
  Emitter() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    if (!ok_) return;
    yaml_emitter_set_output(&emitter_, append_output, &output_);
    yaml_emitter_set_encoding(&emitter_, YAML_UTF8_ENCODING);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  ~Emitter() {
    if (ok_) yaml_emitter_delete(&emitter_);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  // Emits an event made by `init` (one of libyaml's initialisers, which
  // answer 0 when their arguments are invalid).
  template <class Init>
  Result<void, YamlError> emit(Init init) {
    if (!ok_) return unexpected(YamlError{"out of memory while emitting YAML"});
    yaml_event_t event;
    if (init(event) == 0)
      return unexpected(YamlError{"invalid UTF-8 in a frontmatter string or tag"});
    // The emitter owns the event from here on, also when it fails.
    if (yaml_emitter_emit(&emitter_, &event) == 0) {
      return unexpected(
          YamlError{emitter_.problem != nullptr ? emitter_.problem : "YAML emitter error"});
    }
    return {};
  }

  std::string& output() { return output_; }

 private:
  yaml_emitter_t emitter_;
  std::string output_;
  bool ok_ = false;
};

// The tag text as libyaml takes it: a tag is "!" and a name; one written
// without its "!" gets one.
std::string tag_text(const std::string& tag) {
  return !tag.empty() && tag[0] == '!' ? tag : "!" + tag;
}

yaml_scalar_style_t string_style(std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return YAML_LITERAL_SCALAR_STYLE;
  if (needs_quotes_as_string(text)) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
  return YAML_ANY_SCALAR_STYLE;
}

class Encoder {
 public:
  explicit Encoder(const Frontmatter& frontmatter)
      : frontmatter_(frontmatter), stand_ins_(frontmatter) {}

  Result<std::string, YamlError> run() {
    if (auto r = emitter_.emit([](yaml_event_t& e) {
          return yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
        });
        !r) {
      return unexpected(std::move(r).error());
    }
    if (auto r = emitter_.emit([](yaml_event_t& e) {
          return yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
        });
        !r) {
      return unexpected(std::move(r).error());
    }
    if (auto r = walk(); !r) return unexpected(std::move(r).error());
    if (auto r = emitter_.emit(
            [](yaml_event_t& e) { return yaml_document_end_event_initialize(&e, 1); });
        !r) {
      return unexpected(std::move(r).error());
    }
    if (auto r =
            emitter_.emit([](yaml_event_t& e) { return yaml_stream_end_event_initialize(&e); });
        !r) {
      return unexpected(std::move(r).error());
    }
    std::string body =
        stand_ins_.active() ? stand_ins_.restore(emitter_.output()) : std::move(emitter_.output());
    // libyaml closes the document with "..." after a block scalar that keeps
    // its trailing empty lines, although the document end was asked to be
    // implicit. The closing "---" ends the block just as well, and a note
    // reader would take a "..." line for the end of the block, so it goes.
    constexpr std::string_view EXPLICIT_END = "...\n";
    if (body.size() >= EXPLICIT_END.size() &&
        body.compare(body.size() - EXPLICIT_END.size(), EXPLICIT_END.size(), EXPLICIT_END) == 0 &&
        (body.size() == EXPLICIT_END.size() || body[body.size() - EXPLICIT_END.size() - 1] == '\n')) {
      body.resize(body.size() - EXPLICIT_END.size());
    }
    std::string out;
    out.reserve(body.size() + 8);
    out += "---\n";
    out += body;
    out += "---\n";
    return out;
  }

 private:
  // One step of the walk: a value to emit (with the tag of an enclosing
  // tagged value, if any), or the end of a collection.
  struct Work {
    enum Kind : std::uint8_t { Value, SequenceEnd, MappingEnd };
    Kind kind = Value;
    const YamlValue* value = nullptr;
    const std::string* tag = nullptr;
  };

  Result<void, YamlError> walk() {
    std::vector<Work> stack;
    if (auto r = mapping_start(nullptr); !r) return r;
    stack.push_back(Work{Work::MappingEnd});
    push_entries(stack, frontmatter_);
    while (!stack.empty()) {
      const Work work = stack.back();
      stack.pop_back();
      Result<void, YamlError> r;
      switch (work.kind) {
        case Work::SequenceEnd:
          r = emitter_.emit([](yaml_event_t& e) { return yaml_sequence_end_event_initialize(&e); });
          break;
        case Work::MappingEnd:
          r = emitter_.emit([](yaml_event_t& e) { return yaml_mapping_end_event_initialize(&e); });
          break;
        case Work::Value:
          r = value(*work.value, work.tag, stack);
          break;
      }
      if (!r) return r;
    }
    return {};
  }

  static void push_entries(std::vector<Work>& stack, const YamlMapping& mapping) {
    const auto& entries = mapping.entries();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      stack.push_back(Work{Work::Value, &it->second, nullptr});
      stack.push_back(Work{Work::Value, &it->first, nullptr});
    }
  }

  Result<void, YamlError> value(const YamlValue& value, const std::string* tag,
                                std::vector<Work>& stack) {
    // A scalar whose canonical form a YAML 1.1 loader would read otherwise
    // goes out as the plain text the decoder recorded for it.
    if (const std::string* spelling = value.plain_spelling()) {
      return scalar(stand_ins_.active() ? stand_ins_.substitute(*spelling) : *spelling, tag,
                    YAML_PLAIN_SCALAR_STYLE);
    }
    switch (value.type()) {
      case YamlValue::Type::Null:
        return scalar("null", tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Type::Bool:
        return scalar(value.as_bool() ? "true" : "false", tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Type::PosInt:
        return scalar(std::to_string(value.as_pos_int()), tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Type::NegInt:
        return scalar(std::to_string(value.as_neg_int()), tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Type::Float:
        return scalar(format_float(value.as_float()), tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Type::String: {
        const std::string& text = value.as_string();
        return scalar(stand_ins_.active() ? stand_ins_.substitute(text) : text, tag,
                      string_style(text));
      }
      case YamlValue::Type::Sequence: {
        if (auto r = sequence_start(tag); !r) return r;
        stack.push_back(Work{Work::SequenceEnd});
        const YamlSequence& items = value.as_sequence();
        for (auto it = items.rbegin(); it != items.rend(); ++it)
          stack.push_back(Work{Work::Value, &*it, nullptr});
        return {};
      }
      case YamlValue::Type::Mapping:
        if (auto r = mapping_start(tag); !r) return r;
        stack.push_back(Work{Work::MappingEnd});
        push_entries(stack, value.as_mapping());
        return {};
      case YamlValue::Type::Tagged:
        // A tag attaches to one node; a tagged value inside a tagged value
        // would need two tags on it.
        if (tag != nullptr || value.tagged_value().type() == YamlValue::Type::Tagged) {
          return unexpected(YamlError{"serializing nested enums in YAML is not supported yet"});
        }
        stack.push_back(Work{Work::Value, &value.tagged_value(), &value.as_string()});
        return {};
    }
    return {};
  }

  Result<void, YamlError> scalar(const std::string& text, const std::string* tag,
                                 yaml_scalar_style_t style) {
    const std::string tag_chars = tag != nullptr ? tag_text(*tag) : std::string();
    const int implicit = tag == nullptr ? 1 : 0;
    return emitter_.emit([&](yaml_event_t& e) {
      return yaml_scalar_event_initialize(&e, nullptr, tag != nullptr ? chars(tag_chars) : nullptr,
                                          chars(text), static_cast<int>(text.size()), implicit,
                                          implicit, style);
    });
  }

  Result<void, YamlError> sequence_start(const std::string* tag) {
    const std::string tag_chars = tag != nullptr ? tag_text(*tag) : std::string();
    return emitter_.emit([&](yaml_event_t& e) {
      return yaml_sequence_start_event_initialize(&e, nullptr,
                                                  tag != nullptr ? chars(tag_chars) : nullptr,
                                                  tag == nullptr ? 1 : 0, YAML_ANY_SEQUENCE_STYLE);
    });
  }

  Result<void, YamlError> mapping_start(const std::string* tag) {
    const std::string tag_chars = tag != nullptr ? tag_text(*tag) : std::string();
    return emitter_.emit([&](yaml_event_t& e) {
      return yaml_mapping_start_event_initialize(&e, nullptr,
                                                 tag != nullptr ? chars(tag_chars) : nullptr,
                                                 tag == nullptr ? 1 : 0, YAML_ANY_MAPPING_STYLE);
    });
  }

  const Frontmatter& frontmatter_;
  StandIns stand_ins_;
  Emitter emitter_;
};

}  // namespace

Result<std::string, YamlError> frontmatter_to_str(const Frontmatter& frontmatter) {
  if (frontmatter.empty()) return std::string("---\n---\n");
  Encoder encoder(frontmatter);
  return encoder.run();
}

}  // namespace tarnwick
