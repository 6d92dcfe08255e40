// The lookup index. The lookup compares paths by components, after bringing
// both sides to NFC and, for the last two of the four tests, to lower case.
// The plain scan does that work for every entry on every lookup; the index
// does it once per entry when the run starts. It is a trie of the prepared
// paths read backwards, one node per distinct trailing run of components,
// and each node remembers the first entry that ends with that run. A lookup
// walks the key's components from the last one, one hash probe each, for
// each of the four tests; the earliest of the entries they reach is the one
// the scan would have stopped at. Nodes are keyed by (next node, component)
// rather than by the whole trailing text, so that building stays linear in
// the length of the paths however deep they are.
#include "lib/lookup.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "util/work_pool.hpp"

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
    while (capacity < runs * 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
    nodes_.reserve(runs + 1);
    arena_.reserve(text_bytes);
  }

  // Adds entry `entry` whose prepared path has `components`. Entries must
  // come in list order, so that a run keeps the first entry that has it.
  void add(std::uint32_t entry, const std::vector<paths::Component>& components) {
    std::uint32_t node = ROOT;
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
      node = child_or_insert(node, it->text, entry);
    }
  }

  // The first entry whose path ends with `components`, or NO_ENTRY (also
  // for no components at all).
  std::uint32_t find(const std::vector<paths::Component>& components) const {
    if (components.empty()) return NO_ENTRY;
    std::uint32_t node = ROOT;
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
      node = child(node, it->text);
      if (node == NO_ENTRY) return NO_ENTRY;
    }
    return nodes_[node].first_entry;
  }

 private:
  // 32-bit offsets keep a node at 16 bytes: the index holds one per
  // component of every vault path, twice.
  struct Node {
    std::uint32_t text_begin;  // the component's text in the arena
    std::uint32_t text_size;
    std::uint32_t parent;
    std::uint32_t first_entry;
  };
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
    return std::string_view(arena_).substr(node.text_begin, node.text_size);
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
    if (nodes_.size() >= NO_ENTRY || arena_.size() + text.size() >= NO_ENTRY) {
      invariant_stop("Vault file list is too large for the lookup index");
    }
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{static_cast<std::uint32_t>(arena_.size()),
                          static_cast<std::uint32_t>(text.size()), parent, entry});
    arena_.append(text);
    slots_[i] = Slot{hash, node};
    // Half full at most, so that probe runs (most lookups miss in three of
    // the four tests) stay short.
    if (nodes_.size() * 2 > slots_.size()) rehash(slots_.size() * 2);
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
  SuffixTrie exact;
  SuffixTrie lower;
};

VaultIndex::VaultIndex(const std::vector<std::string>& vault_files)
    : files_(&vault_files), impl_(std::make_unique<Impl>()) {
  // Entry numbers are 32-bit: a list of four billion paths would not fit in
  // memory before it reached this limit.
  if (vault_files.size() >= SuffixTrie::NO_ENTRY) invariant_stop("Vault file list is too long");
  // A path has at most one component more than it has separators, and
  // neither NFC nor lower-casing makes new separators.
  // The components' texts take no more bytes than the paths (lower-casing
  // may lengthen a few letters; the arena then grows as usual).
  std::size_t components = 0;
  std::size_t text_bytes = 0;
  for (const std::string& path : vault_files) {
    components += 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    text_bytes += path.size();
  }
  // The two tries are independent, so they are built side by side: the
  // index is built once per run on the way to the parallel export, and on a
  // large vault its build is a noticeable serial step.
  const auto build = [&vault_files, components, text_bytes](SuffixTrie& trie, bool lower) {
    trie.reserve(components, text_bytes);
    for (std::size_t i = 0; i < vault_files.size(); ++i) {
      const auto entry = static_cast<std::uint32_t>(i);
      const std::string candidate = comparable(vault_files[i]);
      trie.add(entry, paths::components(lower ? unicode::to_lower(candidate) : candidate));
    }
  };
  // When no second thread can be started, the calling thread builds both.
  const unsigned workers = vault_files.size() < 4096 ? 1 : 2;
  for_each_parallel(2, workers, [&](std::size_t which, unsigned) {
    if (which == 0) {
      build(impl_->exact, false);
    } else {
      build(impl_->lower, true);
    }
    return true;
  });
}

VaultIndex::~VaultIndex() = default;
VaultIndex::VaultIndex(VaultIndex&&) noexcept = default;
VaultIndex& VaultIndex::operator=(VaultIndex&&) noexcept = default;

const std::string* VaultIndex::lookup(std::string_view name) const {
  const LookupKey key(name);
  const auto exact = paths::components(key.exact());
  if (exact.empty()) return nullptr;
  // The earliest entry any of the four tests finds: the scan stops there.
  std::uint32_t best = impl_->exact.find(exact);
  const auto consider = [&best](std::uint32_t entry) {
    if (entry < best) best = entry;
  };
  consider(impl_->exact.find(paths::components(key.exact_md())));
  consider(impl_->lower.find(paths::components(key.lower())));
  consider(impl_->lower.find(paths::components(key.lower_md())));
  if (best == SuffixTrie::NO_ENTRY) return nullptr;
  return &(*files_)[best];
}

}  // namespace tarnwick
