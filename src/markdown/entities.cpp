// Lookup in the generated table of named character references: a binary
// search over the names, which the generator sorts in byte order.
#include "markdown/entities.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

namespace tarnwick::md {
namespace {

struct EntityRecord {
  const char* name;
  std::uint16_t offset;
  std::uint8_t length;
};

#include "markdown/entities.inc"

}  // namespace

std::optional<std::string_view> lookup_entity(std::string_view name) {
  if (name.empty() || name.size() > MAX_ENTITY_NAME_LENGTH) return std::nullopt;
  const auto* begin = std::begin(ENTITY_RECORDS);
  const auto* end = std::end(ENTITY_RECORDS);
  const auto* it = std::lower_bound(
      begin, end, name,
      [](const EntityRecord& r, std::string_view n) { return std::string_view(r.name) < n; });
  if (it == end || std::string_view(it->name) != name) return std::nullopt;
  return std::string_view(ENTITY_TEXTS + it->offset, it->length);
}

bool is_entity_text(const char* p) {
  // std::less gives a total order even for pointers into unrelated arrays.
  const std::less<const char*> before;
  return !before(p, ENTITY_TEXTS) && before(p, ENTITY_TEXTS + sizeof(ENTITY_TEXTS) - 1);
}

}  // namespace tarnwick::md
