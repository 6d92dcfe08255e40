// Feeds arbitrary bytes to link resolution. The input is lines: the first is
// a reference text (and a lookup key), the others a vault file list. The
// index must pick exactly the entry the in-order scan picks for the key and
// for the reference's file part; splitting must give parts that are views
// into the text; a slug holds only "a" to "z", "0" to "9" and single inner
// dashes; percent-encoding leaves no byte of the escape set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/links.hpp"
#include "lib/lookup.hpp"
#include "references/references.hpp"
#include "util/invariant.hpp"

namespace {

// Inputs beyond these sizes add nothing the fuzzer cannot reach with smaller
// ones; the caps keep each run fast (the scan is linear in the list times
// the key, so a long list of long lines would slow every run).
constexpr std::size_t MAX_INPUT_BYTES = 4096;
constexpr std::size_t MAX_FILES = 64;

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_same_entry(std::string_view key, const std::vector<std::string>& files,
                      const tarnwick::VaultIndex& index) {
  if (index.lookup(key) != tarnwick::lookup_filename_in_vault(key, files)) {
    tarnwick::invariant_stop("the vault index and the scan disagree");
  }
}

void check_slug(std::string_view text) {
  const std::string slug = tarnwick::section_slug(text);
  for (std::size_t i = 0; i < slug.size(); ++i) {
    const char c = slug[i];
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word) continue;
    if (c != '-' || i == 0 || i + 1 == slug.size() || slug[i - 1] == '-') {
      tarnwick::invariant_stop("malformed slug");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  if (size > MAX_INPUT_BYTES) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first_end = std::min(input.find('\n'), input.size());
  const std::string_view text = input.substr(0, first_end);

  std::vector<std::string> files;
  std::size_t pos = first_end + 1;
  while (pos < input.size() && files.size() < MAX_FILES) {
    const std::size_t end = std::min(input.find('\n', pos), input.size());
    files.emplace_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  const VaultIndex index(files);
  check_same_entry(text, files, index);

  if (const auto reference = TarnwickNoteReference::from_str(text)) {
    for (const auto& part : {reference->file, reference->section, reference->label}) {
      if (part && !inside(*part, text))
        invariant_stop("a reference part is not a view into the text");
    }
    if (const auto file = reference->target_file()) check_same_entry(*file, files, index);
    if (reference->section) check_slug(*reference->section);
  }
  check_slug(text);

  for (const char c : percent_encode_link(input)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F ||
        std::string_view("#$&()<>?\\`|").find(c) != std::string_view::npos) {
      invariant_stop("percent-encoding left a byte of the escape set");
    }
  }
  return 0;
}
