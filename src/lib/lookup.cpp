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

// All entries in one prepared form (lower-cased NFC, or NFC) as a trie of
// their components below the common part, read from the last one: node 0 is
// the empty run; the child of node N by component C stands for C followed by
// N's run. Each node keeps the first entry (in list order) whose path ends
// with its run. The children live in one open-addressing table keyed by
// (parent, component text): a component's text tells its kind too, since a
// name is never "/", "." or "..". About forty bytes per run, no heap node
// per run.
//
// Most names are used by one file only. A name's node stays alone, without
// the runs above it, until a second entry with that name comes: a key that
// goes on above a lone name can only mean that name's one entry, whose
// directory is compared directly. So the trie holds about one node per file
// rather than one per component of every path.
class SuffixTrie {
 public:
  static constexpr std::uint32_t NO_ENTRY = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t ROOT = 0;

  // With `expand_all`, every name gets the runs above it at once (for a
  // trie of few entries, which then keeps no directories).
  explicit SuffixTrie(bool expand_all = false)
      : expand_all_(expand_all), nodes_(1, Node{0, 0, ROOT, NO_ENTRY}) {
    rehash(16);
  }

  // Makes room for `runs` nodes at once, so that building a large index does
  // not rehash again and again.
  void reserve(std::size_t runs, std::size_t text_bytes) {
    std::size_t capacity = slots_.size();
    while (capacity * 3 < runs * 4) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
    nodes_.reserve(runs + 1);
    arena_.reserve(text_bytes);
  }

  // Adds a directory (its prepared components below the common part) for
  // the entries that follow; returns its number.
  std::uint32_t add_directory(const std::vector<paths::Component>& components) {
    const auto number = static_cast<std::uint32_t>(directory_starts_.size());
    directory_starts_.push_back(static_cast<std::uint32_t>(directory_parts_.size()));
    for (const paths::Component& c : components) {
      directory_parts_.emplace_back(static_cast<std::uint32_t>(directory_arena_.size()),
                                    static_cast<std::uint32_t>(c.text.size()));
      directory_arena_.append(c.text);
    }
    if (directory_arena_.size() >= NO_ENTRY || directory_parts_.size() >= NO_ENTRY) {
      invariant_stop("Vault file list is too large for the lookup index");
    }
    return number;
  }

  // Adds entry `entry`, the name `name` in the directory `directory` (a
  // number add_directory gave). Entries must come in list order, so that a
  // run keeps the first entry that has it.
  void add(std::uint32_t entry, std::uint32_t directory, std::string_view name) {
    if (!expand_all_) {
      if (entry_directory_.size() <= entry) entry_directory_.resize(entry + 1, 0);
      entry_directory_[entry] = directory;
    }
    const std::uint32_t node = child_or_insert(ROOT, name, entry);
    Node& named = nodes_[node];
    if (named.first_entry == entry && !expand_all_) {
      // A new name: alone until another entry has it.
      if (parts(directory).first == parts(directory).second) mark_whole(node, entry);
      return;
    }
    if (!(named.text_size & EXPANDED)) {
      named.text_size |= EXPANDED;
      // The one entry that had the name so far gets its runs first.
      if (named.first_entry != entry) {
        const std::uint32_t first = named.first_entry;
        add_runs(node, entry_directory_[first], first);
      }
    }
    add_runs(node, directory, entry);
  }

  // The same for an entry given as its prepared components below the common
  // part (at least one).
  void add(std::uint32_t entry, const std::vector<paths::Component>& components) {
    if (components.empty()) return;
    const std::vector<paths::Component> directory(components.begin(), components.end() - 1);
    add(entry, add_directory(directory), components.back().text);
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
    if (key.empty()) return NO_ENTRY;
    std::uint32_t node = child(ROOT, key.back().text);
    if (node == NO_ENTRY) return NO_ENTRY;
    if (key.size() == 1) return nodes_[node].first_entry;
    if (!(nodes_[node].text_size & EXPANDED)) {
      // A lone name: its one entry, when its directory ends with the rest.
      const std::uint32_t entry = nodes_[node].first_entry;
      return directory_ends_with(entry, common, key, key.size() - 1) ? entry : NO_ENTRY;
    }
    std::uint32_t best = NO_ENTRY;
    for (std::size_t left = key.size() - 1;; --left) {
      // The key goes on above this run: an entry that is this run whole
      // matches when the common part ends with the rest of the key.
      if (left <= common.size() && (nodes_[node].text_size & WHOLE)) {
        const std::uint32_t whole = whole_entry(node);
        if (whole < best && ends_with(common, key, left)) best = whole;
      }
      node = child(node, key[left - 1].text);
      if (node == NO_ENTRY) break;
      if (left == 1) {
        best = std::min(best, nodes_[node].first_entry);
        break;
      }
    }
    return best;
  }

 private:
  // 32-bit offsets keep a node at 16 bytes.
  struct Node {
    std::uint32_t text_begin;  // the component's text in the arena
    std::uint32_t text_size;   // its size, with the flags below
    std::uint32_t parent;
    std::uint32_t first_entry;
  };
  static constexpr std::uint32_t WHOLE = 0x80000000U;     // an entry is this run whole
  static constexpr std::uint32_t EXPANDED = 0x40000000U;  // a name with the runs above it
  static constexpr std::uint32_t FLAGS = WHOLE | EXPANDED;

  // Adds the runs of `entry` above the name node `node`.
  void add_runs(std::uint32_t node, std::uint32_t directory, std::uint32_t entry) {
    const auto [first, last] = parts(directory);
    for (std::size_t i = last; i > first; --i) {
      node = child_or_insert(node, part_text(i - 1), entry);
    }
    mark_whole(node, entry);
  }

  // The range of `directory`'s parts in directory_parts_.
  std::pair<std::size_t, std::size_t> parts(std::uint32_t directory) const {
    const std::size_t first = directory_starts_[directory];
    const std::size_t last = directory + 1 < directory_starts_.size()
                                 ? directory_starts_[directory + 1]
                                 : directory_parts_.size();
    return {first, last};
  }

  std::string_view part_text(std::size_t part) const {
    const auto [begin, size] = directory_parts_[part];
    return std::string_view(directory_arena_).substr(begin, size);
  }

  // True when the common part followed by `entry`'s directory ends with the
  // first `count` components of `key`.
  bool directory_ends_with(std::uint32_t entry, const std::vector<paths::Component>& common,
                           const std::vector<paths::Component>& key, std::size_t count) const {
    const auto [first, last] = parts(entry_directory_[entry]);
    const std::size_t total = common.size() + (last - first);
    if (count > total) return false;
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t at = total - count + j;  // in the common part, then the directory
      if (at < common.size()) {
        if (!same_component(common[at], key[j])) return false;
      } else if (part_text(first + at - common.size()) != key[j].text) {
        return false;
      }
    }
    return true;
  }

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
    return std::string_view(arena_).substr(node.text_begin, node.text_size & ~FLAGS);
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
    // components, or one component of 1 GiB, would not fit in memory first.
    if (nodes_.size() >= NO_ENTRY || arena_.size() + text.size() >= NO_ENTRY ||
        text.size() > ~FLAGS) {
      invariant_stop("Vault file list is too large for the lookup index");
    }
    const auto node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back(Node{static_cast<std::uint32_t>(arena_.size()),
                          static_cast<std::uint32_t>(text.size()), parent, entry});
    arena_.append(text);
    slots_[i] = Slot{hash, node};
    // Three quarters full at most, so that probe runs (most lookups miss in
    // one of the two tests) stay short.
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

  bool expand_all_;
  std::string arena_;  // the texts of all nodes' components
  std::vector<Node> nodes_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> whole_;  // (node, first entry whole)
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  // The directories: their parts' texts, each part's (offset, size) in
  // them, where each directory's parts start; and each entry's directory
  // (empty with expand_all).
  std::string directory_arena_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> directory_parts_;
  std::vector<std::uint32_t> directory_starts_;
  std::vector<std::uint32_t> entry_directory_;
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
  SuffixTrie exact{true};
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
  // About one node per entry (its name), and the names' texts; names that
  // several entries share add the runs above them as they come.
  std::size_t text_bytes = 0;
  for (const std::string& path : vault_files) {
    const std::size_t slash = path.rfind('/');
    text_bytes += slash == std::string::npos ? path.size() : path.size() - slash - 1;
  }
  const std::size_t runs = vault_files.size() + vault_files.size() / 8;
  impl_->lower.reserve(runs, text_bytes);
  // The files of one directory come one after another, so the last
  // directory's prepared components serve the next file too.
  std::vector<std::uint32_t> exact_entries;
  std::string directory;           // as the list spells it
  std::string directory_prepared;  // below the common part
  std::uint32_t directory_number = 0;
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
      directory_number = impl_->lower.add_directory(paths::components(directory_prepared));
    }
    const std::string name = prepared(path.substr(end + 1), false);
    const std::string lower = unicode::to_lower(name);
    impl_->lower.add(entry, directory_number, lower);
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
