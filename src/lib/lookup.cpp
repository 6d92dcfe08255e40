// The lookup index. The lookup compares paths by components, after bringing
// both sides to NFC and, for the last two of the four tests, to lower case.
// The plain scan does that work for every entry on every lookup; the index
// does it once per entry when the run starts. It is a trie of the prepared
// paths read backwards, one node per distinct trailing run of components,
// and each node remembers the first entry that ends with that run. A lookup
// walks the key's components from the last one, one hash probe each, for
// the tests that can find something the others cannot (as a rule the two
// lower-case ones, see VaultIndex's constructor); the earliest of the
// entries they reach is the one the scan would have stopped at. Nodes are keyed by (next node, component)
// rather than by the whole trailing text, so that building stays linear in
// the length of the paths however deep they are.
//
// The components every entry starts with (the vault root, "/home/me/notes"
// say) are kept once instead of once per entry: the trie holds only what
// follows them, and a key that reaches into them is matched against that
// common part, for the entries that the rest of the key names whole. A path
// is prepared piece by piece: NFC, the U+FFFD of invalid bytes and the full
// lower-case mapping never reach across a "/" (a separator is neither cased
// nor case-ignorable, and nothing composes with it), so the prepared form of
// a directory is worked out once for all its files.
#include "lib/lookup.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

using paths::Component;

bool same_component(const Component& a, const Component& b) {
  return a.kind == b.kind && a.text == b.text;
}

bool ends_with_components(const std::vector<Component>& path, const std::vector<Component>& tail) {
  if (tail.size() > path.size()) return false;
  const std::size_t offset = path.size() - tail.size();
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (!same_component(path[offset + i], tail[i])) return false;
  }
  return true;
}

// A path as it is compared: NFC text, invalid UTF-8 read as U+FFFD.
std::string comparable(std::string_view path) { return unicode::nfc(utf8::lossy(path)); }

// The four forms of a key, one per test, in test order. Holds the texts the
// component views point into, so it is neither copied nor moved.
class LookupKey {
 public:
  explicit LookupKey(std::string_view name)
      : exact_(comparable(name)),
        exact_md_(exact_ + ".md"),
        lower_(unicode::to_lower(exact_)),
        lower_md_(lower_ + ".md") {}
  LookupKey(const LookupKey&) = delete;
  LookupKey& operator=(const LookupKey&) = delete;

  // The key's texts for tests 1 to 4.
  const std::string& exact() const { return exact_; }
  const std::string& exact_md() const { return exact_md_; }
  const std::string& lower() const { return lower_; }
  const std::string& lower_md() const { return lower_md_; }

 private:
  std::string exact_, exact_md_, lower_, lower_md_;
};

// All entries in one prepared form (NFC, or lower-cased NFC) as a trie of
// their components read from the last one: node 0 is the empty run; the
// child of node N by component C stands for C followed by N's run. Each node
// keeps the first entry (in list order) whose path ends with its run. The
// children live in one open-addressing table keyed by (parent, component
// text): a component's text tells its kind too, since a name is never "/",
// "." or "..". About forty bytes per distinct run, no heap node per run.
class SuffixTrie {
 public:
  static constexpr std::uint32_t NO_ENTRY = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t ROOT = 0;

  SuffixTrie() : nodes_(1, Node{0, 0, ROOT, NO_ENTRY}) { rehash(16); }

  // Makes room for `runs` nodes at once, so that building a large index does
  // not rehash again and again.
  void reserve(std::size_t runs, std::size_t text_bytes) {
    std::size_t capacity = slots_.size();
    while (capacity * 3 < runs * 4) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
    nodes_.reserve(runs + 1);
    arena_.reserve(text_bytes);
  }

  // Adds entry `entry` whose prepared path, less the common part, has
  // `components` (at least one). Entries must come in list order, so that a
  // run keeps the first entry that has it.
  void add(std::uint32_t entry, const std::vector<paths::Component>& components) {
    std::uint32_t node = ROOT;
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
      node = child_or_insert(node, it->text, entry);
    }
    mark_whole(node, entry);
  }

  // The same for a path of the components `directory` and the plain name
  // `name`.
  void add(std::uint32_t entry, const std::vector<paths::Component>& directory,
           std::string_view name) {
    std::uint32_t node = child_or_insert(ROOT, name, entry);
    for (auto it = directory.rbegin(); it != directory.rend(); ++it) {
      node = child_or_insert(node, it->text, entry);
    }
    mark_whole(node, entry);
  }

  bool empty() const { return nodes_.size() == 1; }

  // Done adding: the list of whole runs is sorted for finding.
  void seal() {
    std::sort(whole_.begin(), whole_.end());
    whole_.shrink_to_fit();
  }

  // The first entry whose prepared path ends with `key`, given the prepared
  // common part `common` every path starts with; NO_ENTRY when none does
  // (also for no components at all).
  std::uint32_t find(const std::vector<paths::Component>& key,
                     const std::vector<paths::Component>& common) const {
    std::uint32_t best = NO_ENTRY;
    std::uint32_t node = ROOT;
    for (std::size_t left = key.size(); left > 0; --left) {
      node = child(node, key[left - 1].text);
      if (node == NO_ENTRY) break;
      if (left == 1) {
        best = std::min(best, nodes_[node].first_entry);
        break;
      }
      // The key goes on above this run: an entry that is this run whole
      // matches when the common part ends with the rest of the key.
      if (left - 1 <= common.size() && (nodes_[node].text_size & WHOLE)) {
        const std::uint32_t whole = whole_entry(node);
        if (whole < best && ends_with(common, key, left - 1)) best = whole;
      }
    }
    return best;
  }

 private:
  // 32-bit offsets keep a node at 16 bytes: the index holds one per
  // component of every vault path below the common part, twice.
  struct Node {
    std::uint32_t text_begin;  // the component's text in the arena
    std::uint32_t text_size;   // its size, with WHOLE when an entry is this run whole
    std::uint32_t parent;
    std::uint32_t first_entry;
  };
  static constexpr std::uint32_t WHOLE = 0x80000000U;

  // Records the first entry that is the run of `node` whole, for keys that
  // reach into the common part.
  void mark_whole(std::uint32_t node, std::uint32_t entry) {
    if (node == ROOT || (nodes_[node].text_size & WHOLE)) return;
    nodes_[node].text_size |= WHOLE;
    whole_.emplace_back(node, entry);
  }

  // True when `common` ends with the first `count` components of `key`.
  static bool ends_with(const std::vector<paths::Component>& common,
                        const std::vector<paths::Component>& key, std::size_t count) {
    const std::size_t offset = common.size() - count;
    for (std::size_t i = 0; i < count; ++i) {
      if (!same_component(common[offset + i], key[i])) return false;
    }
    return true;
  }

  std::uint32_t whole_entry(std::uint32_t node) const {
    const auto it = std::lower_bound(whole_.begin(), whole_.end(),
                                     std::pair<std::uint32_t, std::uint32_t>(node, 0));
    if (it == whole_.end() || it->first != node) invariant_stop("a whole run has no entry");
    return it->second;
  }
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t node = NO_ENTRY;
  };

  static std::uint32_t hash_of(std::uint32_t parent, std::string_view text) {
    std::uint64_t h = std::hash<std::string_view>{}(text);
    h ^= (static_cast<std::uint64_t>(parent) + 1) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
  }

  std::string_view text_of(const Node& node) const {
    return std::string_view(arena_).substr(node.text_begin, node.text_size & ~WHOLE);
  }

  bool holds(const Slot& slot, std::uint32_t hash, std::uint32_t parent,
             std::string_view text) const {
    if (slot.hash != hash) return false;
    const Node& node = nodes_[slot.node];
    return node.parent == parent && text_of(node) == text;
  }

  std::uint32_t child(std::uint32_t parent, std::string_view text) const {
    const std::uint32_t hash = hash_of(parent, text);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.node == NO_ENTRY) return NO_ENTRY;
      if (holds(slot, hash, parent, text)) return slot.node;
    }
  }

  std::uint32_t child_or_insert(std::uint32_t parent, std::string_view text, std::uint32_t entry) {
    const std::uint32_t hash = hash_of(parent, text);
    std::size_t i = hash & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.node == NO_ENTRY) break;
      if (holds(slot, hash, parent, text)) return slot.node;  // an earlier entry has this run
    }
    // Node numbers and text sizes are 32-bit: a vault list with four billion
    // components, or one component of 4 GiB, would not fit in memory first.
    if (nodes_.size() >= NO_ENTRY || arena_.size() + text.size() >= NO_ENTRY ||
        text.size() >= WHOLE) {
      invariant_stop("Vault file list is too large for the lookup index");
    }
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{static_cast<std::uint32_t>(arena_.size()),
                          static_cast<std::uint32_t>(text.size()), parent, entry});
    arena_.append(text);
    slots_[i] = Slot{hash, node};
    // Three quarters full at most, so that probe runs (most lookups miss in
    // three of the four tests) stay short.
    if (nodes_.size() * 4 > slots_.size() * 3) rehash(slots_.size() * 2);
    return node;
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& slot : old) {
      if (slot.node == NO_ENTRY) continue;
      std::size_t i = slot.hash & mask_;
      while (slots_[i].node != NO_ENTRY) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::string arena_;  // the texts of all nodes' components
  std::vector<Node> nodes_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> whole_;  // (node, first entry whole)
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

const std::string* lookup_filename_in_vault(std::string_view name,
                                            const std::vector<std::string>& vault_files) {
  const LookupKey key(name);
  const auto exact = paths::components(key.exact());
  if (exact.empty()) return nullptr;
  const auto exact_md = paths::components(key.exact_md());
  const auto lower = paths::components(key.lower());
  const auto lower_md = paths::components(key.lower_md());
  for (const std::string& entry : vault_files) {
    const std::string candidate = comparable(entry);
    const auto candidate_components = paths::components(candidate);
    if (ends_with_components(candidate_components, exact) ||
        ends_with_components(candidate_components, exact_md)) {
      return &entry;
    }
    const std::string lowered = unicode::to_lower(candidate);
    const auto lowered_components = paths::components(lowered);
    if (ends_with_components(lowered_components, lower) ||
        ends_with_components(lowered_components, lower_md)) {
      return &entry;
    }
  }
  return nullptr;
}

struct VaultIndex::Impl {
  // Every entry, lower-cased (the third and fourth tests).
  SuffixTrie lower;
  // The entries the second test can find where the fourth cannot (see the
  // constructor); as a rule none.
  SuffixTrie exact;
  // The components every entry starts with, prepared for each trie (views
  // into the texts beside them).
  std::string common_exact_text;
  std::string common_lower_text;
  std::vector<Component> common_exact;
  std::vector<Component> common_lower;
};

namespace {

// Where the components of `path` from the `skip`th on begin.
std::size_t offset_of_component(std::string_view path, std::size_t skip) {
  if (skip == 0) return 0;
  const auto components = paths::components(path);
  if (skip >= components.size()) return path.size();
  return static_cast<std::size_t>(components[skip].text.data() - path.data());
}

// `text` as the tries hold it: NFC (invalid UTF-8 read as U+FFFD), and
// lower-cased for the trie of the lower-case tests.
std::string prepared(std::string_view text, bool lower) {
  std::string normal = utf8::is_valid(text) ? unicode::nfc(text) : comparable(text);
  return lower ? unicode::to_lower(normal) : normal;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A name as the walk lists it below a directory: one component of its own.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

// Where a path's directory ends: its last "/", when a plain name follows it
// and it is not the root's; npos for any other path.
std::size_t directory_end(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::string_view::npos;
  return is_plain_name(path.substr(slash + 1)) ? slash : std::string_view::npos;
}

// Whether a file whose NFC name is `name` (lower-cased: `lower`) may pass
// the second test and fail the fourth: lower-casing its name without
// ".md" and adding ".md" back does not give its lower-cased name (a final
// sigma before ".md" is one). Otherwise the fourth test finds it whenever
// the second does.
bool needs_exact_test(std::string_view name, std::string_view lower) {
  if (is_ascii(name) || !name.ends_with(".md")) return false;
  return unicode::to_lower(name.substr(0, name.size() - 3)) + ".md" != lower;
}

}  // namespace

// Of the four tests, the first needs no trie: the lower-case mapping of a
// path is that of its components one by one, so an entry that ends with the
// key ends with it lower-cased too, and the third test finds it no later.
// The same holds for the second and fourth tests whenever the key
// lower-cased with ".md" is the key lower-cased, then ".md"; where it is
// not, only an entry whose own name fails that way can tell them apart, so
// the exact trie holds only such entries.
VaultIndex::VaultIndex(const std::vector<std::string>& vault_files)
    : files_(&vault_files), impl_(std::make_unique<Impl>()) {
  // Entry numbers are 32-bit: a list of four billion paths would not fit in
  // memory before it reached this limit.
  if (vault_files.size() >= SuffixTrie::NO_ENTRY) invariant_stop("Vault file list is too long");
  // The leading components all entries share, each keeping one of its own.
  // The files of one directory come one after another and give the same
  // answer, so only the first of them is looked at.
  std::size_t common = 0;
  if (!vault_files.empty()) {
    const auto reference = paths::components(vault_files.front());
    common = reference.empty() ? 0 : reference.size() - 1;
    std::string_view last_directory;
    for (std::size_t i = 1; i < vault_files.size() && common > 0; ++i) {
      const std::string_view path = vault_files[i];
      const std::size_t end = directory_end(path);
      if (end != std::string_view::npos && path.substr(0, end) == last_directory) continue;
      last_directory = end == std::string_view::npos ? std::string_view() : path.substr(0, end);
      const auto components = paths::components(path);
      const std::size_t limit = std::min(common, components.empty() ? 0 : components.size() - 1);
      std::size_t same = 0;
      while (same < limit && same_component(reference[same], components[same])) ++same;
      common = same;
    }
    const std::string_view front = vault_files.front();
    const std::string_view common_text = front.substr(0, offset_of_component(front, common));
    impl_->common_exact_text = prepared(common_text, false);
    impl_->common_lower_text = unicode::to_lower(impl_->common_exact_text);
    impl_->common_exact = paths::components(impl_->common_exact_text);
    impl_->common_lower = paths::components(impl_->common_lower_text);
  }
  // A path has at most one component more than it has separators, and
  // neither NFC nor lower-casing makes new separators.
  // The components' texts take no more bytes than the paths (lower-casing
  // may lengthen a few letters; the arena then grows as usual).
  std::size_t components = 0;
  std::size_t text_bytes = 0;
  for (const std::string& path : vault_files) {
    const std::size_t separators = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    components += 1 + (separators > common ? separators - common : 0);
    text_bytes += path.size();
  }
  impl_->lower.reserve(components, text_bytes);
  // The files of one directory come one after another, so the last
  // directory's prepared components serve the next file too.
  std::vector<std::uint32_t> exact_entries;
  std::string directory;           // as the list spells it
  std::string directory_prepared;  // below the common part
  std::vector<Component> directory_components;
  bool have_directory = false;
  for (std::size_t i = 0; i < vault_files.size(); ++i) {
    const std::string_view path = vault_files[i];
    const auto entry = static_cast<std::uint32_t>(i);
    const std::size_t end = directory_end(path);
    if (end == std::string_view::npos) {
      // A name alone, or a path that does not end in a plain name: whole,
      // and in both tries.
      have_directory = false;
      const std::string candidate = prepared(path.substr(offset_of_component(path, common)), true);
      impl_->lower.add(entry, paths::components(candidate));
      exact_entries.push_back(entry);
      continue;
    }
    if (!have_directory || path.substr(0, end) != directory) {
      directory.assign(path.substr(0, end));
      have_directory = true;
      // Nothing of its own when the directory lies within the common part.
      const std::size_t own = offset_of_component(path, common);
      directory_prepared = own > end ? std::string() : prepared(path.substr(own, end - own), true);
      directory_components = paths::components(directory_prepared);
    }
    const std::string name = prepared(path.substr(end + 1), false);
    const std::string lower = unicode::to_lower(name);
    impl_->lower.add(entry, directory_components, lower);
    if (needs_exact_test(name, lower)) exact_entries.push_back(entry);
  }
  impl_->lower.seal();
  for (const std::uint32_t entry : exact_entries) {
    const std::string_view path = vault_files[entry];
    const std::string candidate = prepared(path.substr(offset_of_component(path, common)), false);
    impl_->exact.add(entry, paths::components(candidate));
  }
  impl_->exact.seal();
}

VaultIndex::~VaultIndex() = default;
VaultIndex::VaultIndex(VaultIndex&&) noexcept = default;
VaultIndex& VaultIndex::operator=(VaultIndex&&) noexcept = default;

const std::string* VaultIndex::lookup(std::string_view name) const {
  const LookupKey key(name);
  if (paths::components(key.exact()).empty()) return nullptr;
  // The earliest entry any of the tests finds: the scan stops there.
  const Impl& index = *impl_;
  std::uint32_t best = index.lower.find(paths::components(key.lower()), index.common_lower);
  const auto consider = [&best](std::uint32_t entry) {
    if (entry < best) best = entry;
  };
  consider(index.lower.find(paths::components(key.lower_md()), index.common_lower));
  if (!index.exact.empty()) {
    consider(index.exact.find(paths::components(key.exact_md()), index.common_exact));
  }
  if (best == SuffixTrie::NO_ENTRY) return nullptr;
  return &(*files_)[best];
}

}  // namespace tarnwick
