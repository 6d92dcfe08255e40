// Frontmatter: the YAML block at the start of a note, decoded into ordered
// YAML values, encoded back in the program's style, and written or not by the
// strategy. libyaml is the parser and emitter underneath both directions and
// is used nowhere else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
  enum class Type { Null, Bool, PosInt, NegInt, Float, String, Sequence, Mapping, Tagged };

  YamlValue() = default;  // null
  static YamlValue null() { return YamlValue(); }
  static YamlValue boolean(bool b);
  static YamlValue pos_int(std::uint64_t n);
  static YamlValue neg_int(std::int64_t n);  // n < 0
  static YamlValue integer(std::int64_t n);  // either sign
  static YamlValue floating(double d);
  static YamlValue string(std::string s);
  static YamlValue sequence(YamlSequence items);
  static YamlValue mapping(YamlMapping map);
  static YamlValue tagged(std::string tag, YamlValue value);

  YamlValue(const YamlValue& other);
  YamlValue& operator=(const YamlValue& other);
  YamlValue(YamlValue&&) noexcept = default;
  YamlValue& operator=(YamlValue&&) noexcept = default;
  ~YamlValue();

  Type type() const { return type_; }
  bool is_string() const { return type_ == Type::String; }
  bool as_bool() const { return bool_; }
  std::uint64_t as_pos_int() const { return uint_; }
  std::int64_t as_neg_int() const { return int_; }
  double as_float() const { return float_; }
  const std::string& as_string() const { return string_; }  // also the tag of a tagged value
  const YamlSequence& as_sequence() const { return sequence_; }
  YamlSequence& as_sequence() { return sequence_; }
  const YamlMapping& as_mapping() const;
  YamlMapping& as_mapping();
  const YamlValue& tagged_value() const { return sequence_.front(); }  // Tagged only

  friend bool operator==(const YamlValue& a, const YamlValue& b);

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  std::uint64_t uint_ = 0;
  std::int64_t int_ = 0;
  double float_ = 0;
  std::string string_;                  // String; the tag of Tagged
  YamlSequence sequence_;               // Sequence; the one value of Tagged
  std::unique_ptr<YamlMapping> mapping_;  // Mapping
};

// An ordered mapping with unique keys (compared as YAML values: the string
// "1" and the number 1 never collide). Order is insertion order.
class YamlMapping {
 public:
  using Entry = std::pair<YamlValue, YamlValue>;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // The value under `key`, or null when absent.
  const YamlValue* find(const YamlValue& key) const;
  // The value under the string key `key`, or null when absent.
  const YamlValue* find(std::string_view key) const;
  // Adds an entry; false (and no change) when the key is already present.
  bool insert(YamlValue key, YamlValue value);
  // Sets `key` to `value`, adding the entry at the end when absent.
  void set(YamlValue key, YamlValue value);

  friend bool operator==(const YamlMapping& a, const YamlMapping& b);

 private:
  std::vector<Entry> entries_;
};

using Frontmatter = YamlMapping;

enum class FrontmatterStrategy { Auto, Always, Never };

// A failure of the YAML layer, with its text (position suffix included).
struct YamlError {
  std::string message;
};

// Decodes a frontmatter block's text. The note conversion passes "{}" for an
// empty block.
Result<Frontmatter, YamlError> decode_frontmatter(std::string_view text);

// The text of the frontmatter block, "---" lines included.
Result<std::string, YamlError> frontmatter_to_str(const Frontmatter& frontmatter);

// Whether the block is written under `strategy`.
bool should_write_frontmatter(FrontmatterStrategy strategy, const Frontmatter& frontmatter);

}  // namespace tarnwick
