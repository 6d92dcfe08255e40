// Two vault files whose destination names differ only in case, or only in
// Unicode normalisation, name one file on a destination that folds case or
// normalises names (the macOS default does both). Written by two workers at
// once, one would silently win; such pairs are found before any file is
// written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/destination.hpp"

namespace tarnwick {

// Two entries of one list that name the same destination file.
struct NameClash {
  std::size_t first;   // the earlier entry
  std::size_t second;  // a later entry with the same name under the rules
};

// The key under which `relative` names a file when names are compared by
// `rules`: Normalization Form C when the file system normalises or folds
// case, then case folding when it folds case. A path that is not valid UTF-8
// is its own key (such names are compared byte for byte).
std::string destination_name_key(std::string_view relative, NameRules rules);

// Every later entry of `relatives` whose key equals that of an earlier one,
// paired with the first entry of that key, in list order. Empty when `rules`
// compare names byte for byte.
std::vector<NameClash> find_name_clashes(const std::vector<std::string_view>& relatives,
                                         NameRules rules);

}  // namespace tarnwick
