// Link resolution. The lookup compares paths by components, after bringing
// both sides to NFC and, for the last two of the four tests, to lower case.
// The plain scan does that work for every entry on every lookup; the index
// does it once per entry when the run starts and keeps, for each trailing run
// of components of each prepared path, the first entry that ends with it.
// A lookup is then four hash probes, one per test, and the earliest of the
// entries they find is the one the scan would have stopped at.
#include "lib/links.hpp"

#include <cstdint>
#include <functional>
#include <limits>

#include "util/diagnostics.hpp"
#include "util/invariant.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tarnwick {
namespace {

using paths::Component;
using paths::ComponentKind;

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

// The components of `path` joined by "/" (a root component's text is "/"
// itself, so «/v/x» reads «//v/x»). Two component sequences are equal exactly
// when these texts are, since a name is never empty and holds no "/", and a
// root or "." can only come first. Appends to `out` and records the offset of
// every component in `starts`, so that each trailing run of components is a
// tail of the text.
void append_canonical(std::string_view path, std::string& out, std::vector<std::size_t>* starts) {
  bool first = true;
  for (const Component& c : paths::components(path)) {
    if (!first) out.push_back('/');
    first = false;
    if (starts != nullptr) starts->push_back(out.size());
    out.append(c.text);
  }
}

std::string canonical(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 1);
  append_canonical(path, out, nullptr);
  return out;
}

// Trailing component runs of all entries in one form (NFC, or lower-cased
// NFC), mapped to the first entry with that tail. Open addressing over one
// text arena keeps the cost at twelve bytes a slot instead of a heap node and
// a string per tail; a tail is named by its entry and its length, since it
// ends where the entry's text ends.
class TailTable {
 public:
  static constexpr std::uint32_t NO_ENTRY = std::numeric_limits<std::uint32_t>::max();

  // Adds entry `entry` (entries must come in list order) with its canonical
  // text, whose component starts are `starts`. Tails already present keep
  // their earlier entry.
  void add(std::uint32_t entry, std::string_view text, const std::vector<std::size_t>& starts) {
    // Tail lengths are 32-bit; no file system has a path of 4 GiB.
    if (text.size() >= NO_ENTRY) invariant_stop("Vault path is too long for the index");
    arena_.append(text);
    ends_.push_back(arena_.size());
    if (ends_.size() != static_cast<std::size_t>(entry) + 1) {
      invariant_stop("Vault index entries must be added in list order");
    }
    for (const std::size_t start : starts) {
      // Hashed now, while the text is in cache.
      const std::string_view tail = text.substr(start);
      const std::size_t hash = std::hash<std::string_view>{}(tail);
      pending_.push_back({hash, entry, static_cast<std::uint32_t>(tail.size())});
    }
  }

  // Builds the hash slots once every entry is in.
  void finish() {
    std::size_t capacity = 16;
    // Half full at most, so that probe runs (most lookups miss in three of
    // the four tests) stay short.
    while (capacity < pending_.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    // The slots are touched in random order; asking for a slot a few inserts
    // ahead hides most of the cache misses in a large vault.
    constexpr std::size_t PREFETCH_AHEAD = 16;
    for (std::size_t n = 0; n < pending_.size(); ++n) {
      if (n + PREFETCH_AHEAD < pending_.size()) {
        __builtin_prefetch(&slots_[pending_[n + PREFETCH_AHEAD].hash & mask_]);
      }
      const Pending& p = pending_[n];
      const auto hash = static_cast<std::uint32_t>(p.hash);
      const std::string_view tail = tail_text(p.entry, p.length);
      for (std::size_t i = p.hash & mask_;; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.entry == NO_ENTRY) {
          slot = Slot{p.entry, hash, p.length};
          break;
        }
        if (slot.hash == hash && slot.length == p.length &&
            tail_text(slot.entry, slot.length) == tail) {
          break;  // an earlier entry has this tail already
        }
      }
    }
    pending_.clear();
    pending_.shrink_to_fit();
  }

  // The first entry ending with the components whose canonical text is
  // `tail`, or NO_ENTRY.
  std::uint32_t find(std::string_view tail) const {
    if (slots_.empty()) return NO_ENTRY;
    const std::size_t full_hash = std::hash<std::string_view>{}(tail);
    const auto hash = static_cast<std::uint32_t>(full_hash);
    for (std::size_t i = full_hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.entry == NO_ENTRY) return NO_ENTRY;
      if (slot.hash == hash && slot.length == tail.size() &&
          tail_text(slot.entry, slot.length) == tail) {
        return slot.entry;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t entry = NO_ENTRY;
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
  };
  struct Pending {
    std::size_t hash;
    std::uint32_t entry;
    std::uint32_t length;
  };

  // The last `length` bytes of entry `entry`'s text.
  std::string_view tail_text(std::uint32_t entry, std::uint32_t length) const {
    return std::string_view(arena_).substr(ends_[entry] - length, length);
  }

  std::string arena_;
  std::vector<std::size_t> ends_;  // end of each entry's text in the arena
  std::vector<Pending> pending_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

void write_link_escaped(std::string& out, unsigned char byte) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[byte >> 4]);
  out.push_back(HEX[byte & 0x0F]);
}

bool in_link_escape_set(unsigned char byte) {
  return byte <= 0x20 || byte == '%' || byte == '(' || byte == ')' || byte == '?' || byte >= 0x7F;
}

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
  TailTable exact;
  TailTable lower;
};

VaultIndex::VaultIndex(const std::vector<std::string>& vault_files)
    : files_(&vault_files), impl_(std::make_unique<Impl>()) {
  // Entry numbers are 32-bit: a list of four billion paths would not fit in
  // memory before it reached this limit.
  if (vault_files.size() >= TailTable::NO_ENTRY) invariant_stop("Vault file list is too long");
  std::string text;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < vault_files.size(); ++i) {
    const auto entry = static_cast<std::uint32_t>(i);
    const std::string candidate = comparable(vault_files[i]);
    text.clear();
    starts.clear();
    append_canonical(candidate, text, &starts);
    impl_->exact.add(entry, text, starts);
    const std::string lowered = unicode::to_lower(candidate);
    text.clear();
    starts.clear();
    append_canonical(lowered, text, &starts);
    impl_->lower.add(entry, text, starts);
  }
  impl_->exact.finish();
  impl_->lower.finish();
}

VaultIndex::~VaultIndex() = default;
VaultIndex::VaultIndex(VaultIndex&&) noexcept = default;
VaultIndex& VaultIndex::operator=(VaultIndex&&) noexcept = default;

const std::string* VaultIndex::lookup(std::string_view name) const {
  const LookupKey key(name);
  const std::string exact = canonical(key.exact());
  if (exact.empty()) return nullptr;
  // The earliest entry any of the four tests finds: the scan stops there.
  std::uint32_t best = impl_->exact.find(exact);
  const auto consider = [&best](std::uint32_t entry) {
    if (entry < best) best = entry;
  };
  consider(impl_->exact.find(canonical(key.exact_md())));
  consider(impl_->lower.find(canonical(key.lower())));
  consider(impl_->lower.find(canonical(key.lower_md())));
  if (best == TailTable::NO_ENTRY) return nullptr;
  return &(*files_)[best];
}

std::optional<std::string> relative_path(std::string_view target, std::string_view base) {
  if (paths::is_absolute(target) != paths::is_absolute(base)) {
    if (paths::is_absolute(target)) return std::string(target);
    return std::nullopt;
  }
  const auto t = paths::components(target);
  const auto b = paths::components(base);
  std::vector<std::string_view> out;
  std::size_t ti = 0;
  std::size_t bi = 0;
  while (true) {
    if (ti == t.size() && bi == b.size()) break;
    if (bi == b.size()) {
      for (; ti < t.size(); ++ti) out.push_back(t[ti].text);
      break;
    }
    if (ti == t.size()) {
      out.push_back("..");
      ++bi;
      continue;
    }
    if (out.empty() && same_component(t[ti], b[bi])) {
      ++ti;
      ++bi;
      continue;
    }
    if (b[bi].kind == ComponentKind::CurDir) {
      out.push_back(t[ti].text);
      ++ti;
      ++bi;
      continue;
    }
    if (b[bi].kind == ComponentKind::ParentDir) return std::nullopt;
    // The paths part here: climb out of the rest of the base, then descend.
    for (; bi < b.size(); ++bi) out.push_back("..");
    for (; ti < t.size(); ++ti) out.push_back(t[ti].text);
    break;
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back('/');
    joined.append(out[i]);
  }
  return joined;
}

std::string percent_encode_link(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_link_escape_set(byte)) {
      write_link_escaped(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

MdEventList make_link_events(const TarnwickNoteReference& reference, const Context& context,
                             const VaultIndex& index) {
  MdEventList out;
  out.reserve(3);
  const std::string* target = &context.current_note();
  if (const auto file = reference.target_file()) {
    target = index.lookup(*file);
    if (target == nullptr) {
      std::string warning = "Warning: Unable to find referenced note\n\tReference: '";
      warning.append(*file);
      warning.append("'\n\tSource: '");
      warning.append(paths::display(context.current_note()));
      warning.append("'\n\n");
      write_stderr(warning);
      out.push_back(MdEvent::start_of(MdElement::of(MdElementKind::Emphasis)));
      out.push_back(MdEvent::text_event(MdText::owned(reference.display_text())));
      out.push_back(MdEvent::end_of(MdElement::of(MdElementKind::Emphasis).end()));
      return out;
    }
  }
  const auto base = paths::parent(context.root_note());
  if (!base) invariant_stop("tarnwick content files should always have a parent");
  const auto relative = relative_path(*target, *base);
  if (!relative) {
    invariant_stop("should be able to build relative path when target file is found in vault");
  }
  std::string destination = percent_encode_link(utf8::lossy(*relative));
  if (reference.section) {
    destination.push_back('#');
    destination.append(section_slug(*reference.section));
  }
  const MdElement link = MdElement::link(LinkKind::InlineLink, MdText::owned(destination),
                                         MdText::owned(""), MdText::owned(""));
  out.push_back(MdEvent::start_of(link));
  out.push_back(MdEvent::text_event(MdText::owned(reference.display_text())));
  out.push_back(MdEvent::end_of(link.end()));
  return out;
}

}  // namespace tarnwick
