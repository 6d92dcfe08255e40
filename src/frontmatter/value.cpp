#include "frontmatter/frontmatter.hpp"

#include <cmath>

namespace tarnwick {

YamlValue YamlValue::boolean(bool b) {
  YamlValue v;
  v.type_ = Type::Bool;
  v.bool_ = b;
  return v;
}

YamlValue YamlValue::pos_int(std::uint64_t n) {
  YamlValue v;
  v.type_ = Type::PosInt;
  v.uint_ = n;
  return v;
}

YamlValue YamlValue::neg_int(std::int64_t n) {
  YamlValue v;
  v.type_ = Type::NegInt;
  v.int_ = n;
  return v;
}

YamlValue YamlValue::integer(std::int64_t n) {
  return n < 0 ? neg_int(n) : pos_int(static_cast<std::uint64_t>(n));
}

YamlValue YamlValue::floating(double d) {
  YamlValue v;
  v.type_ = Type::Float;
  v.float_ = d;
  return v;
}

YamlValue YamlValue::string(std::string s) {
  YamlValue v;
  v.type_ = Type::String;
  v.string_ = std::move(s);
  return v;
}

YamlValue YamlValue::sequence(YamlSequence items) {
  YamlValue v;
  v.type_ = Type::Sequence;
  v.sequence_ = std::move(items);
  return v;
}

YamlValue YamlValue::mapping(YamlMapping map) {
  YamlValue v;
  v.type_ = Type::Mapping;
  v.mapping_ = std::make_unique<YamlMapping>(std::move(map));
  return v;
}

YamlValue YamlValue::tagged(std::string tag, YamlValue value) {
  YamlValue v;
  v.type_ = Type::Tagged;
  v.string_ = std::move(tag);
  v.sequence_.push_back(std::move(value));
  return v;
}

YamlValue::YamlValue(const YamlValue& other)
    : type_(other.type_),
      bool_(other.bool_),
      uint_(other.uint_),
      int_(other.int_),
      float_(other.float_),
      string_(other.string_),
      sequence_(other.sequence_),
      mapping_(other.mapping_ ? std::make_unique<YamlMapping>(*other.mapping_) : nullptr) {}

YamlValue& YamlValue::operator=(const YamlValue& other) {
  if (this != &other) *this = YamlValue(other);
  return *this;
}

YamlValue::~YamlValue() = default;

const YamlMapping& YamlValue::as_mapping() const {
  static const YamlMapping empty;
  return mapping_ ? *mapping_ : empty;
}

YamlMapping& YamlValue::as_mapping() {
  if (!mapping_) mapping_ = std::make_unique<YamlMapping>();
  return *mapping_;
}

bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case YamlValue::Type::Null:
      return true;
    case YamlValue::Type::Bool:
      return a.bool_ == b.bool_;
    case YamlValue::Type::PosInt:
      return a.uint_ == b.uint_;
    case YamlValue::Type::NegInt:
      return a.int_ == b.int_;
    case YamlValue::Type::Float:
      // Keys compare by bits so that NaN keys can be told apart from others.
      return a.float_ == b.float_ || (std::isnan(a.float_) && std::isnan(b.float_));
    case YamlValue::Type::String:
      return a.string_ == b.string_;
    case YamlValue::Type::Sequence:
      return a.sequence_ == b.sequence_;
    case YamlValue::Type::Mapping:
      return a.as_mapping() == b.as_mapping();
    case YamlValue::Type::Tagged:
      return a.string_ == b.string_ && a.sequence_ == b.sequence_;
  }
  return false;
}

bool operator==(const YamlMapping& a, const YamlMapping& b) { return a.entries_ == b.entries_; }

const YamlValue* YamlMapping::find(const YamlValue& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

const YamlValue* YamlMapping::find(std::string_view key) const {
  for (const auto& entry : entries_) {
    if (entry.first.is_string() && entry.first.as_string() == key) return &entry.second;
  }
  return nullptr;
}

bool YamlMapping::insert(YamlValue key, YamlValue value) {
  if (find(key) != nullptr) return false;
  entries_.emplace_back(std::move(key), std::move(value));
  return true;
}

void YamlMapping::set(YamlValue key, YamlValue value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

bool should_write_frontmatter(FrontmatterStrategy strategy, const Frontmatter& frontmatter) {
  switch (strategy) {
    case FrontmatterStrategy::Always:
      return true;
    case FrontmatterStrategy::Never:
      return false;
    case FrontmatterStrategy::Auto:
      return !frontmatter.empty();
  }
  return false;
}

}  // namespace tarnwick
