// The option list is laid out by one rule instead of being kept as a block
// of pre-padded text: two spaces, the spelling padded to a column of 25,
// two spaces, the description; a spelling wider than the column gets a line
// of its own and the description starts on the next line, under the others.
#include "main/usage.hpp"

namespace tarnwick {
namespace {

// Builds the help text and answers lookups of single option descriptions from the same constant
// tables, so both give identical wording. usage_text runs each table through append_entry in table
// order, positionals first. option_description searches only the options and returns a view into
// the table's literals, which stays valid for the whole run.
struct UsageEntry {
  std::string_view spelling;
  std::string_view description;
};

// Counted in bytes, so columns line up only while spellings stay ASCII.
constexpr std::size_t kSpellingColumn = 25;

constexpr UsageEntry kPositionals[] = {
    {"source", "Read notes from this source"},
    {"destination", "Write notes to this destination"},
};

// Table order is print order. A long name must be followed by a space or the end of the spelling,
// or option_description won't find it.
constexpr UsageEntry kOptions[] = {
    {"-h, --help", "Display program help"},
    {"-v, --version", "Display version information"},
    {"--start-at START-AT", "Only export notes under this sub-path"},
    {"--frontmatter FRONTMATTER-STRATEGY",
     "Frontmatter strategy (one of: always, never, auto) (default: auto)"},
    {"--ignore-file IGNORE-FILE",
     "Read ignore patterns from files with this name (default: .export-ignore)"},
    {"--skip-tags SKIP-TAGS", "Exclude files with this tag from the export"},
    {"--only-tags ONLY-TAGS", "Export only files with this tag"},
    {"--hidden", "Export hidden files (default: false)"},
    {"--no-git", "Disable git integration (default: false)"},
    {"--follow-external-symlinks",
     "Export symbolic links that lead outside the vault (default: false)"},
    {"--no-recursive-embeds", "Don't process embeds recursively (default: false)"},
    {"--preserve-mtime", "Preserve the mtime of exported files (default: false)"},
    {"--hard-linebreaks",
     "Convert soft line breaks to hard line breaks. This mimics Tarnwick's 'Strict line breaks' "
     "setting (default: false)"},
    {"--keep-going",
     "Export every file that can be exported, report each failure, and end with a count "
     "(default: false)"},
    {"--strip-comments", "Remove %%comments%% from exported notes (default: false)"},
    {"--prune",
     "Remove the files an earlier --prune export wrote that this one does not (default: false)"},
    {"--dry-run",
     "Write nothing; list the files that would be written and removed (default: false)"},
    {"--link-extension EXT",
     "End links to notes in EXT instead of .md (\"\" for none) (default: .md)"},
    {"--slug-style SLUG-STYLE",
     "Anchors for sections as a site generator makes them (one of: export, github, mkdocs) "
     "(default: export)"},
};

void append_entry(std::string& out, const UsageEntry& entry) {
  // Each entry starts its own line, so headings and the preceding entry must not end with a line
  // feed.
  out += "\n  ";
  out += entry.spelling;
  // Exactly 25 still fits: "--ignore-file IGNORE-FILE" gets no padding, while
  // "--follow-external-symlinks" (26) wraps. The test also keeps the unsigned subtraction below
  // from wrapping around.
  if (entry.spelling.size() > kSpellingColumn) {
    out += '\n';
    out.append(2 + kSpellingColumn, ' ');
  } else {
    out.append(kSpellingColumn - entry.spelling.size(), ' ');
  }
  out += "  ";
  out += entry.description;
}

}  // namespace

std::string_view option_description(std::string_view long_name) {
  const std::string spelled = "--" + std::string(long_name);
  for (const UsageEntry& entry : kOptions) {
    // Searching inside the spelling skips a short form: "help" is found at offset 4 of "-h,
    // --help".
    const std::size_t at = entry.spelling.find(spelled);
    if (at == std::string_view::npos) continue;
    const std::size_t end = at + spelled.size();
    // Rejects mere prefixes: "no" matches the start of "--no-git", but the next character is '-',
    // so the search goes on.
    if (end == entry.spelling.size() || entry.spelling[end] == ' ') return entry.description;
  }
  return {};
}

std::string usage_text(std::string_view program_name) {
  std::string out = "Usage: ";
  out += program_name;
  out += " [OPTIONS]\n\nPositional arguments:";
  for (const UsageEntry& entry : kPositionals) append_entry(out, entry);
  out += "\n\nOptional arguments:";
  for (const UsageEntry& entry : kOptions) append_entry(out, entry);
  // Entries end without a line feed, so the last line is closed here.
  out += '\n';
  return out;
}

}  // namespace tarnwick
