// What the conversion of one exported note shares across all its embeds, on
// the thread that converts it: every embedded note converted so far (so that a
// note embedded many times is read and parsed once per exported note), and
// the number of events the embeds have repeated (so that embeds which fan out,
// A embedding B ten times, B embedding C ten times and so on, fail the note
// instead of growing without bound).
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/exporter.hpp"

namespace tarnwick {

// The embeds of one exported note may repeat at most this many events: the
// content of a note embedded a second time, and of every further time, counts
// against it (the first use of each note is paid for by its own text). It
// stops a few kilobytes of embeds from expanding into gigabytes; at this
// limit the repeated events take about 60 MB. (A note embedded a hundred
// times, two thousand events each, still fits.)
inline constexpr std::size_t EMBED_REPEAT_LIMIT = 200000;

struct EmbedCache {
  struct Entry {
    ConvertedNote note;
    std::vector<std::string> warnings;  // given again at every later use
  };
  // By the embedding chain (file tree): a conversion depends on the notes
  // above it (the nesting limit, the loop test without recursion).
  std::map<std::vector<std::string>, Entry> converted;
  // Every note embedded so far, by path.
  std::set<std::string> embedded;
  // The footnote labels the embeds of one embedding note have given out, with
  // the path of the note each came from: two notes whose names make the same
  // suffix (a/B.md and b/B.md) must not both define "1-b" there, or the
  // reader takes the first definition for every reference. The numbered
  // suffix ("b-2") each note was given, so that its next embed there gets it
  // again; and for each suffix that had to be numbered, the number to try
  // next, so that many notes of one name take one look each rather than one
  // per note before them.
  struct FootnoteScope {
    std::map<std::string, std::string> owners;
    std::map<std::string, std::string> numbered;
    std::map<std::string, std::size_t> next_number;
  };
  // By the embedding note's file tree.
  std::map<std::vector<std::string>, FootnoteScope> footnote_scopes;
  std::size_t repeated = 0;

  // The cache of the exported note being converted on this thread; null
  // outside a conversion.
  static EmbedCache* active();
};

// Installs a fresh cache for the thread unless one is active, and removes it
// again when it ends.
class EmbedCacheScope {
 public:
  EmbedCacheScope();
  ~EmbedCacheScope();
  EmbedCacheScope(const EmbedCacheScope&) = delete;
  EmbedCacheScope& operator=(const EmbedCacheScope&) = delete;

 private:
  EmbedCache cache_;
  bool outermost_;
};

}  // namespace tarnwick
