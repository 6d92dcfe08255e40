// Placeholder until the libyaml emitter lands.
#include "frontmatter/frontmatter.hpp"

namespace tarnwick {

Result<std::string, YamlError> frontmatter_to_str(const Frontmatter& frontmatter) {
  (void)frontmatter;
  return std::string("---\n---\n");
}

}  // namespace tarnwick
