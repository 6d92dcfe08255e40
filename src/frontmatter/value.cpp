// The YAML value model: construction, deep copies, YAML equality with a
// matching hash, and the ordered mapping with its hash index. The index is an
// open-addressing table of entry positions (linear probing, at most half
// full), kept beside the entries so that order stays the entries' order.
#include <cmath>
#include <cstring>
#include <functional>

#include "frontmatter/frontmatter.hpp"
#include "util/invariant.hpp"

namespace tarnwick {

// A tagged value contains a whole YamlValue, so YamlValue can hold this struct only through an
// owning pointer. The definition has to come before the deleter below, since delete needs the
// complete type to run the destructors of the tag and the nested value.
struct YamlValue::Tagged {
  std::string tag;
  YamlValue value;
};

void YamlValue::TaggedDeleter::operator()(Tagged* tagged) const { delete tagged; }
void YamlValue::MappingDeleter::operator()(YamlMapping* mapping) const { delete mapping; }

namespace {

// Spreads the bits of `x` (the finaliser of splitmix64), so that combined
// hashes of small integers do not cluster in the table.
std::size_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::size_t>(x ^ (x >> 31));
}

// The result depends on the argument order, because the seed is multiplied by 31 before the value
// is added. Where order must not count, as between mapping entries, the caller adds up finished
// hashes instead.
std::size_t combine(std::size_t seed, std::size_t value) { return mix(seed * 31 + value); }

// The high 32 bits of a hash (its low bits choose the slot), in place.
std::uint64_t high_half(std::size_t hash) {
  // For example, 0x1122334455667788 gives 0x1122334400000000. The cleared low half leaves room for
  // an entry position in the same table word.
  return static_cast<std::uint64_t>(hash) & ~std::uint64_t{0xFFFFFFFF};
}

// Being noreturn, this lets the mutable accessors dereference their pointer straight after the
// null check.
[[noreturn]] void wrong_type(const char* wanted) {
  std::string message = "YamlValue used as ";
  message += wanted;
  message += " but holds another type";
  invariant_stop(message);
}

const YamlValue& null_value() {
  static const YamlValue null;
  return null;
}

}  // namespace

YamlValue YamlValue::boolean(bool b) {
  YamlValue v;
  v.data_ = b;
  return v;
}

YamlValue YamlValue::pos_int(std::uint64_t n) {
  YamlValue v;
  v.data_ = n;
  return v;
}

YamlValue YamlValue::neg_int(std::int64_t n) {
  // Zero and positive numbers go to PosInt, so 5 has the same form whether it came in signed or
  // unsigned. Equality compares types first, so a 5 kept as NegInt would differ from a 5 kept as
  // PosInt.
  if (n >= 0) return pos_int(static_cast<std::uint64_t>(n));
  YamlValue v;
  v.data_ = NegIntBox{n};
  return v;
}

YamlValue YamlValue::integer(std::int64_t n) { return neg_int(n); }

YamlValue YamlValue::floating(double d) {
  YamlValue v;
  v.data_ = d;
  return v;
}

YamlValue YamlValue::string(std::string s) {
  YamlValue v;
  v.data_ = std::move(s);
  return v;
}

YamlValue YamlValue::sequence(YamlSequence items) {
  YamlValue v;
  v.data_ = std::move(items);
  return v;
}

YamlValue YamlValue::mapping(YamlMapping map) {
  YamlValue v;
  v.data_ = MappingBox(new YamlMapping(std::move(map)));
  return v;
}

YamlValue YamlValue::tagged(std::string tag, YamlValue value) {
  YamlValue v;
  v.data_ = TaggedBox(new Tagged{std::move(tag), std::move(value)});
  return v;
}

// Makes a deep copy: boxed mappings and tagged values get allocations of their own, and nested
// values come back through this constructor. A null needs no assignment because data_ already
// starts out as null.
YamlValue::YamlValue(const YamlValue& other) {
  if (other.spelling_ != nullptr) spelling_ = std::make_unique<const std::string>(*other.spelling_);
  switch (other.type()) {
    case Type::Mapping:
      data_ = MappingBox(new YamlMapping(other.as_mapping()));
      break;
    case Type::Tagged: {
      const Tagged& t = *std::get<TaggedBox>(other.data_);
      data_ = TaggedBox(new Tagged{t.tag, t.value});
      break;
    }
    case Type::Null:
      break;
    case Type::Bool:
      data_ = std::get<bool>(other.data_);
      break;
    case Type::PosInt:
      data_ = std::get<std::uint64_t>(other.data_);
      break;
    case Type::NegInt:
      data_ = std::get<NegIntBox>(other.data_);
      break;
    case Type::Float:
      data_ = std::get<double>(other.data_);
      break;
    case Type::String:
      data_ = std::get<std::string>(other.data_);
      break;
    case Type::Sequence:
      data_ = std::get<YamlSequence>(other.data_);
      break;
  }
}

// The spelling travels with copies but takes no part in operator== or hash(), so two keys that
// differ only in spelling count as duplicates in a mapping.
void YamlValue::set_plain_spelling(std::string text) {
  spelling_ = std::make_unique<const std::string>(std::move(text));
}

YamlValue& YamlValue::operator=(const YamlValue& other) {
  // The copy is finished before the old content is released. This keeps the assignment correct
  // when `other` lives inside this value, such as an item of its own sequence, and leaves the
  // target unchanged if copying throws.
  if (this != &other) *this = YamlValue(other);
  return *this;
}

YamlValue::YamlValue(YamlValue&&) noexcept = default;
YamlValue& YamlValue::operator=(YamlValue&&) noexcept = default;
YamlValue::~YamlValue() = default;

// The const accessors answer a neutral value (false, zero, empty or null) when the type differs. A
// caller that must tell a stored false from a value that is no boolean has to check type() first.
bool YamlValue::as_bool() const {
  const bool* b = std::get_if<bool>(&data_);
  return b != nullptr && *b;
}

std::uint64_t YamlValue::as_pos_int() const {
  const std::uint64_t* n = std::get_if<std::uint64_t>(&data_);
  return n != nullptr ? *n : 0;
}

std::int64_t YamlValue::as_neg_int() const {
  const NegIntBox* n = std::get_if<NegIntBox>(&data_);
  return n != nullptr ? n->n : 0;
}

double YamlValue::as_float() const {
  const double* d = std::get_if<double>(&data_);
  return d != nullptr ? *d : 0.0;
}

const std::string& YamlValue::as_string() const {
  static const std::string empty;
  if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
  // For a tagged value the text is its tag. Equality and hashing rely on this to reach the tag.
  if (const auto* t = std::get_if<TaggedBox>(&data_)) return (*t)->tag;
  return empty;
}

const YamlSequence& YamlValue::as_sequence() const {
  static const YamlSequence empty;
  const YamlSequence* s = std::get_if<YamlSequence>(&data_);
  return s != nullptr ? *s : empty;
}

YamlSequence& YamlValue::as_sequence() {
  YamlSequence* s = std::get_if<YamlSequence>(&data_);
  // There is no neutral fallback here, unlike in the const overload: a shared empty sequence
  // handed out for writing would carry one caller's changes over to the next.
  if (s == nullptr) wrong_type("a sequence");
  return *s;
}

const YamlMapping& YamlValue::as_mapping() const {
  static const YamlMapping empty;
  const auto* m = std::get_if<MappingBox>(&data_);
  return m != nullptr ? **m : empty;
}

YamlMapping& YamlValue::as_mapping() {
  auto* m = std::get_if<MappingBox>(&data_);
  if (m == nullptr) wrong_type("a mapping");
  return **m;
}

const YamlValue& YamlValue::tagged_value() const {
  const auto* t = std::get_if<TaggedBox>(&data_);
  return t != nullptr ? (*t)->value : null_value();
}

YamlValue& YamlValue::tagged_value() {
  auto* t = std::get_if<TaggedBox>(&data_);
  if (t == nullptr) wrong_type("a tagged value");
  return (*t)->value;
}

bool operator==(const YamlValue& a, const YamlValue& b) {
  using Type = YamlValue::Type;
  // Values of different types are never equal, so the integer 1 and the float 1.0 can be two
  // separate keys of one mapping.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Type::Null:
      return true;
    case Type::Bool:
      return a.as_bool() == b.as_bool();
    case Type::PosInt:
      return a.as_pos_int() == b.as_pos_int();
    case Type::NegInt:
      return a.as_neg_int() == b.as_neg_int();
    case Type::Float: {
      // YAML has a single not-a-number; its bits are not kept.
      const double x = a.as_float(), y = b.as_float();
      // Treating two NaNs as equal lets a NaN key be found again and rejected as a duplicate.
      // Plain == would make it unequal even to itself.
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Type::String:
      return a.as_string() == b.as_string();
    case Type::Sequence:
      return a.as_sequence() == b.as_sequence();
    case Type::Mapping:
      return a.as_mapping() == b.as_mapping();
    case Type::Tagged:
      return a.as_string() == b.as_string() && a.tagged_value() == b.tagged_value();
  }
  return false;
}

// Values that compare equal must hash alike, or an indexed lookup would miss a key that is
// present. Any change to operator== has to be matched here. The kind is mixed in so that equal
// payloads of different types tend to spread apart.
std::size_t YamlValue::hash() const {
  const std::size_t kind = static_cast<std::size_t>(type());
  switch (type()) {
    case Type::Null:
      return mix(kind);
    case Type::Bool:
      return mix(kind * 2 + (as_bool() ? 1 : 0));
    case Type::PosInt:
      return combine(kind, mix(as_pos_int()));
    case Type::NegInt:
      return combine(kind, mix(static_cast<std::uint64_t>(as_neg_int())));
    case Type::Float: {
      double d = as_float();
      if (d == 0.0) d = 0.0;                // -0.0 equals 0.0
      if (std::isnan(d)) d = std::nan("");  // every NaN is one value
      std::uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      return combine(kind, mix(bits));
    }
    case Type::String:
      return combine(kind, std::hash<std::string_view>{}(as_string()));
    case Type::Sequence: {
      std::size_t h = mix(kind);
      // Item order counts here, as it does in sequence equality: [1, 2] and [2, 1] go through
      // different intermediate seeds.
      for (const YamlValue& item : as_sequence()) h = combine(h, item.hash());
      return h;
    }
    case Type::Mapping: {
      // Order-independent, like equality: a sum of per-entry hashes.
      std::size_t sum = 0;
      for (const auto& [key, value] : as_mapping().entries())
        sum += combine(key.hash(), value.hash());
      return combine(kind, mix(sum));
    }
    case Type::Tagged:
      return combine(combine(kind, std::hash<std::string_view>{}(as_string())),
                     tagged_value().hash());
  }
  return 0;
}

// --- YamlMapping -----------------------------------------------------------

YamlMapping::YamlMapping() = default;
// Memberwise copying keeps the index usable, since its slots hold entry positions and not pointers
// into the other mapping.
YamlMapping::YamlMapping(const YamlMapping& other) = default;
YamlMapping& YamlMapping::operator=(const YamlMapping& other) = default;
YamlMapping::YamlMapping(YamlMapping&&) noexcept = default;
YamlMapping& YamlMapping::operator=(YamlMapping&&) noexcept = default;
YamlMapping::~YamlMapping() = default;

// Only the value is handed out for change; altering a key in place would leave its cached hash and
// slot stale. The index must be below size(), as nothing checks it here.
YamlValue& YamlMapping::value_at(std::size_t index) { return entries_[index].second; }

bool operator==(const YamlMapping& a, const YamlMapping& b) {
  if (a.size() != b.size()) return false;
  // Looking in one direction is enough: the sizes match and insertion refuses duplicate keys, so
  // finding each key of `a` in `b` accounts for all of `b`.
  for (const auto& [key, value] : a.entries_) {
    const YamlValue* other = b.find(key);
    if (other == nullptr || !(*other == value)) return false;
  }
  return true;
}

// Answers entries_.size() when the key is absent. Without an index it scans the entries and
// ignores `hash`, which is why callers pass 0 then. With an index, `hash` must be key.hash().
std::size_t YamlMapping::position_of(const YamlValue& key, std::size_t hash) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) return i;
    }
    return entries_.size();
  }
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t high = high_half(hash);
  // The mask works as a modulo because the table size is a power of two. The loop has no other
  // bound than meeting an empty slot, which the half-full limit guarantees.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t stored = slots_[slot];
    if (stored == 0) return entries_.size();
    if ((stored & ~std::uint64_t{0xFFFFFFFF}) != high) continue;
    // The low half holds the position plus one, so position 0 is stored as 1 and a zero word can
    // mean an empty slot.
    const std::size_t position = static_cast<std::uint32_t>(stored) - 1;
    // Equal high halves only make a match likely, so the keys themselves decide.
    if (entries_[position].first == key) return position;
  }
}

const YamlValue* YamlMapping::find(const YamlValue& key) const {
  const std::size_t hash = slots_.empty() ? 0 : key.hash();
  const std::size_t position = position_of(key, hash);
  return position < entries_.size() ? &entries_[position].second : nullptr;
}

const YamlValue* YamlMapping::find(std::string_view key) const {
  if (slots_.empty()) {
    for (const auto& entry : entries_) {
      // The type check is needed because as_string() would also answer the tag of a tagged key.
      if (entry.first.is_string() && entry.first.as_string() == key) return &entry.second;
    }
    return nullptr;
  }
  return find(YamlValue::string(std::string(key)));
}

// Needs hashes_[position] to be filled in, a free slot, and an entry not yet indexed. With 16
// slots, a hash whose low four bits are 15 tries slot 15 first and then wraps to slot 0.
void YamlMapping::index_entry(std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashes_[position] & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = high_half(hashes_[position]) | (position + 1);
}

void YamlMapping::rebuild_index() {
  // The first build hashes the keys collected so far; later growth finds the hashes cached and
  // only places them again.
  if (hashes_.size() < entries_.size()) {
    hashes_.reserve(entries_.size());
    for (std::size_t i = hashes_.size(); i < entries_.size(); ++i)
      hashes_.push_back(entries_[i].first.hash());
  }
  // Doubling from 16 keeps the size a power of two and at least twice the entry count: 33 entries
  // need 66 slots and get 128.
  std::size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_entry(i);
}

bool YamlMapping::insert(YamlValue key, YamlValue value) { return try_insert(key, value); }

// Moves from `key` and `value` only on success. On a duplicate it returns false and both stay
// intact for the caller, while insert() drops its own copies.
bool YamlMapping::try_insert(YamlValue& key, YamlValue& value) {
  // The table stores positions in 32 bits; a frontmatter never comes near
  // four billion keys (the decoder's input would be tens of gigabytes).
  if (entries_.size() >= UINT32_MAX - 1) invariant_stop("YamlMapping has too many entries");
  // The hash must be taken before the key is moved into the entries.
  const std::size_t hash = slots_.empty() ? 0 : key.hash();
  if (position_of(key, hash) < entries_.size()) return false;
  entries_.emplace_back(std::move(key), std::move(value));
  if (slots_.empty()) {
    if (entries_.size() >= INDEX_THRESHOLD) rebuild_index();
    return true;
  }
  // The hash goes in before either branch below, since both read it at the new entry's position.
  hashes_.push_back(hash);
  if (entries_.size() * 2 > slots_.size()) {
    rebuild_index();
  } else {
    index_entry(entries_.size() - 1);
  }
  return true;
}

// An existing key keeps its place and its original key object, spelling included; only the value
// is replaced. A new key goes to the end.
void YamlMapping::set(YamlValue key, YamlValue value) {
  const std::size_t hash = slots_.empty() ? 0 : key.hash();
  const std::size_t position = position_of(key, hash);
  if (position < entries_.size()) {
    entries_[position].second = std::move(value);
    return;
  }
  insert(std::move(key), std::move(value));
}

bool should_write_frontmatter(FrontmatterStrategy strategy, const Frontmatter& frontmatter) {
  switch (strategy) {
    case FrontmatterStrategy::Always:
      return true;
    case FrontmatterStrategy::Never:
      return false;
    case FrontmatterStrategy::Auto:
      // Auto writes a block only when there is something to put in it, whereas Always writes one
      // for empty frontmatter too.
      return !frontmatter.empty();
  }
  return false;
}

}  // namespace tarnwick
