/*
 * Maps each path to a key with `destination_name_key` and keeps, for each key, the index where it
 * first appeared, so one pass finds the repeats.
 */
#include "lib/name_clashes.hpp"

#include <unordered_map>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick {

std::string destination_name_key(std::string_view relative, NameRules rules) {
  if (!utf8::is_valid(relative)) return std::string(relative);
  std::string key = unicode::nfc(relative);
  // Folding can take a composed name apart again, so the folded form is
  // composed once more.
  if (rules.folds_case) key = unicode::nfc(unicode::case_fold(key));
  return key;
}

std::vector<NameClash> find_name_clashes(const std::vector<std::string_view>& relatives,
                                         NameRules rules) {
  std::vector<NameClash> clashes;
  if (!rules.folds_case && !rules.normalises) return clashes;
  std::unordered_map<std::string, std::size_t> first_of_key;
  first_of_key.reserve(relatives.size());
  for (std::size_t i = 0; i < relatives.size(); ++i) {
    // `emplace` leaves an existing entry as it is, so equal keys at 0, 3 and 5 give {0, 3} and {0,
    // 5}, not {3, 5}.
    const auto [it, fresh] = first_of_key.emplace(destination_name_key(relatives[i], rules), i);
    if (!fresh) clashes.push_back(NameClash{it->second, i});
  }
  return clashes;
}

}  // namespace tarnwick
