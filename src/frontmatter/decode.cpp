// Placeholder until the libyaml decoder lands.
#include "frontmatter/frontmatter.hpp"

namespace tarnwick {

Result<Frontmatter, YamlError> decode_frontmatter(std::string_view text) {
  (void)text;
  return Frontmatter{};
}

}  // namespace tarnwick
