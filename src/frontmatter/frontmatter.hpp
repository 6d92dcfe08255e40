// Frontmatter: the YAML block at the start of a note, decoded into ordered
// YAML values, encoded back in the program's style, and written or not by the
// strategy. libyaml is the parser and emitter underneath both directions and
// is used nowhere else (decode.cpp and encode.cpp include it; the scalar
// rules shared by both directions live in scalars.hpp).
//
// The value model is deliberately small: one compact value type whose
// collections own their elements, and a mapping that keeps insertion order
// and, once it grows past a handful of keys, a hash index so that building a
// mapping of n keys costs O(n) rather than O(n^2) key comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace tarnwick {

class YamlMapping;
class YamlValue;

using YamlSequence = std::vector<YamlValue>;

// One YAML value: null, boolean, number (non-negative 64-bit integer,
// negative 64-bit integer, 64-bit float), string, sequence, mapping, or a
// tagged value (a local tag «!name» with one value).
class YamlValue {
 public:
  enum class Type {
    Null,      // «~», «null», an empty plain scalar
    Bool,      // «true», «False»
    PosInt,    // «0», «42», «0x1F»: 0 ..= 2^64-1
    NegInt,    // «-3», «-0o17»: -2^63 ..= -1
    Float,     // «1.5», «1e3», «.inf», «.nan»
    String,    // «word», «'12'», block scalars
    Sequence,  // «[a, b]», «- a»
    Mapping,   // «{a: 1}», «a: 1»
    Tagged,    // «!name value»
  };

  YamlValue() = default;  // null
  static YamlValue null() { return YamlValue(); }
  static YamlValue boolean(bool b);
  static YamlValue pos_int(std::uint64_t n);
  static YamlValue neg_int(std::int64_t n);  // n < 0 (0 and above become PosInt)
  static YamlValue integer(std::int64_t n);  // either sign
  static YamlValue floating(double d);
  static YamlValue string(std::string s);
  static YamlValue sequence(YamlSequence items);
  static YamlValue mapping(YamlMapping map);
  // `tag` is the tag text with its "!" («!name»); `value` the tagged value.
  static YamlValue tagged(std::string tag, YamlValue value);

  YamlValue(const YamlValue& other);
  YamlValue& operator=(const YamlValue& other);
  YamlValue(YamlValue&&) noexcept;
  YamlValue& operator=(YamlValue&&) noexcept;
  ~YamlValue();

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_string() const { return type() == Type::String; }

  // Accessors of one type. The const ones answer a neutral value (false, 0,
  // empty) for a value of another type; the mutable ones stop the program
  // there, since that is a programming error, not an input error.
  bool as_bool() const;
  std::uint64_t as_pos_int() const;
  std::int64_t as_neg_int() const;
  double as_float() const;
  const std::string& as_string() const;  // String, or the tag of a Tagged
  const YamlSequence& as_sequence() const;
  YamlSequence& as_sequence();
  const YamlMapping& as_mapping() const;
  YamlMapping& as_mapping();
  const YamlValue& tagged_value() const;  // Tagged only (null otherwise)
  YamlValue& tagged_value();

  // YAML equality: same type and equal contents; floats compare by value
  // (0.0 equals -0.0) except that every NaN equals every NaN, mappings ignore
  // order.
  friend bool operator==(const YamlValue& a, const YamlValue& b);

  // A hash consistent with ==.
  std::size_t hash() const;

  // The plain text the encoder writes for this scalar instead of its
  // canonical form, which a YAML 1.1 loader (as site generators use) would
  // read as something else than it read the source: the plain scalar the
  // value was read from ("012" is octal 10 there, "1e3" a string), or for a
  // float tagged «!!float» a text that loader reads as a float ("1.0e+16").
  // Null for every other value. Copies keep it; equality and hash ignore it;
  // a new value has none, so a value that is replaced loses it.
  const std::string* plain_spelling() const { return spelling_.get(); }
  // Records `text`, which this program reads as this very value.
  void set_plain_spelling(std::string text);

 private:
  struct Tagged;
  // Out of line, so that the variant can be destroyed where Tagged is still
  // incomplete.
  struct TaggedDeleter {
    void operator()(Tagged* tagged) const;
  };
  using TaggedBox = std::unique_ptr<Tagged, TaggedDeleter>;
  struct MappingDeleter {
    void operator()(YamlMapping* mapping) const;
  };
  using MappingBox = std::unique_ptr<YamlMapping, MappingDeleter>;
  struct NegIntBox {
    std::int64_t n;
  };
  std::variant<std::monostate, bool, std::uint64_t, NegIntBox, double, std::string, YamlSequence,
               MappingBox, TaggedBox>
      data_;
  std::unique_ptr<const std::string> spelling_;
};

// An ordered mapping with unique keys (compared as YAML values: the string
// "1" and the number 1 never collide). Order is insertion order. Small
// mappings are scanned; from INDEX_THRESHOLD entries on, lookups go through a
// hash index kept beside the entries.
class YamlMapping {
 public:
  using Entry = std::pair<YamlValue, YamlValue>;

  // Mappings below this size are searched linearly (faster than hashing and
  // costs no memory); at this size the index is built.
  static constexpr std::size_t INDEX_THRESHOLD = 8;

  YamlMapping();
  YamlMapping(const YamlMapping& other);
  YamlMapping& operator=(const YamlMapping& other);
  YamlMapping(YamlMapping&&) noexcept;
  YamlMapping& operator=(YamlMapping&&) noexcept;
  ~YamlMapping();

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // The value under `key`, or null when absent.
  const YamlValue* find(const YamlValue& key) const;
  // The value under the string key `key`, or null when absent.
  const YamlValue* find(std::string_view key) const;
  // Adds an entry at the end; false (and no change) when the key is present.
  bool insert(YamlValue key, YamlValue value);
  // The same, but moves from `key` and `value` only when it adds the entry,
  // so that the caller still has the key of a duplicate.
  bool try_insert(YamlValue& key, YamlValue& value);
  // Sets `key` to `value`, adding the entry at the end when absent.
  void set(YamlValue key, YamlValue value);
  // The value of entry `index` (< size()), for filling in a value after its
  // key was inserted. Keys stay immutable so that the index stays valid.
  YamlValue& value_at(std::size_t index);

  // YAML equality: the same keys with equal values, in any order.
  friend bool operator==(const YamlMapping& a, const YamlMapping& b);

 private:
  // Position of the entry with `key` (whose hash is `hash`), or size().
  std::size_t position_of(const YamlValue& key, std::size_t hash) const;
  void index_entry(std::size_t position);
  void rebuild_index();

  std::vector<Entry> entries_;
  // Hash of each entry's key, and an open-addressing table whose slots hold
  // an entry's position plus one in the low 32 bits (0 marks a free slot) and
  // the high half of its hash in the high 32 bits, so that most probes never
  // touch the entries. Both are empty below the threshold.
  std::vector<std::size_t> hashes_;
  std::vector<std::uint64_t> slots_;
};

using Frontmatter = YamlMapping;

enum class FrontmatterStrategy { Auto, Always, Never };

// A failure of the YAML layer, with its text (position suffix included).
struct YamlError {
  std::string message;
};

// Decodes a frontmatter block's text (the YAML between the delimiter lines;
// the note conversion passes "{}" for an empty block). Fails with a YamlError
// for malformed YAML, a stream without exactly one document, a root that is
// not a mapping, duplicate keys, unknown anchors, nesting deeper than
// MAX_FRONTMATTER_DEPTH and alias expansion beyond the repetition budget.
Result<Frontmatter, YamlError> decode_frontmatter(std::string_view text);

// Collections may nest this deep (the root mapping is level 1). Deeper
// documents fail with "recursion limit exceeded"; the limit keeps every walk
// over a decoded value (copy, compare, hash, destroy) far from the end of the
// stack.
inline constexpr std::size_t MAX_FRONTMATTER_DEPTH = 128;

// The text of the frontmatter block, "---" lines included. Fails with a
// YamlError when libyaml's emitter rejects the value (a string that is not
// valid UTF-8) or for a tagged value whose value is itself tagged.
Result<std::string, YamlError> frontmatter_to_str(const Frontmatter& frontmatter);

// Whether the block is written under `strategy`: Always always, Never never,
// Auto only when the frontmatter has at least one entry.
bool should_write_frontmatter(FrontmatterStrategy strategy, const Frontmatter& frontmatter);

}  // namespace tarnwick
