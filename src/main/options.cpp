// The tokenizer follows eight rules in a fixed order (pending cluster, after
// "--", "--" itself, "-" and "", "--name=value", "--name", "-cluster",
// positional); the dispatch then looks each long name up in one table that
// says whether it takes a value and what it does to `Opts`, so the accepted
// names, the flags and the value options cannot drift apart.
#include "main/options.hpp"

#include <array>

#include "util/utf8.hpp"

namespace tarnwick {
namespace {

constexpr std::string_view kFrontmatterChoicesError =
    "invalid argument to option `--frontmatter`: must be one of: always, never, auto";

// What a long option does to `Opts`.
enum class Effect {
  Help,
  Version,
  StartAt,
  Frontmatter,
  IgnoreFile,
  SkipTag,
  OnlyTag,
  Hidden,
  NoGit,
  FollowExternalSymlinks,
  NoRecursiveEmbeds,
  PreserveMtime,
  HardLinebreaks,
  KeepGoing,
  StripComments,
  Prune,
  DryRun,
  LinkExtension,
  SlugStyle,
};

// A long option: its name after "--", whether it takes a value, its effect.
struct LongOption {
  std::string_view name;
  bool takes_value;
  Effect effect;
};

constexpr auto kLongOptions = std::to_array<LongOption>({
    {"help", false, Effect::Help},
    {"version", false, Effect::Version},
    {"start-at", true, Effect::StartAt},
    {"frontmatter", true, Effect::Frontmatter},
    {"ignore-file", true, Effect::IgnoreFile},
    {"skip-tags", true, Effect::SkipTag},
    {"only-tags", true, Effect::OnlyTag},
    {"hidden", false, Effect::Hidden},
    {"no-git", false, Effect::NoGit},
    {"follow-external-symlinks", false, Effect::FollowExternalSymlinks},
    {"no-recursive-embeds", false, Effect::NoRecursiveEmbeds},
    {"preserve-mtime", false, Effect::PreserveMtime},
    {"hard-linebreaks", false, Effect::HardLinebreaks},
    {"keep-going", false, Effect::KeepGoing},
    {"strip-comments", false, Effect::StripComments},
    {"prune", false, Effect::Prune},
    {"dry-run", false, Effect::DryRun},
    {"link-extension", true, Effect::LinkExtension},
    {"slug-style", true, Effect::SlugStyle},
});

// The short options: each does what its long option does.
struct ShortOption {
  std::string_view name;
  Effect effect;
};

constexpr std::array<ShortOption, 2> kShortOptions = {{
    {"h", Effect::Help},
    {"v", Effect::Version},
}};

// The words --frontmatter accepts.
struct FrontmatterChoice {
  std::string_view word;
  FrontmatterStrategy strategy;
};

constexpr std::array<FrontmatterChoice, 3> kFrontmatterChoices = {{
    {"auto", FrontmatterStrategy::Auto},
    {"always", FrontmatterStrategy::Always},
    {"never", FrontmatterStrategy::Never},
}};

// The words --slug-style accepts.
struct SlugStyleChoice {
  std::string_view word;
  SlugStyle style;
};

constexpr std::array<SlugStyleChoice, 3> kSlugStyleChoices = {{
    {"export", SlugStyle::Export},
    {"github", SlugStyle::Github},
    {"mkdocs", SlugStyle::Mkdocs},
}};

constexpr std::string_view kSlugStyleChoicesError =
    "invalid argument to option `--slug-style`: must be one of: export, github, mkdocs";

// What a completion offers for the value of an option with `effect`.
ValueKind value_kind(const LongOption& option) {
  if (!option.takes_value) return ValueKind::None;
  switch (option.effect) {
    case Effect::StartAt:
      return ValueKind::Path;
    case Effect::Frontmatter:
    case Effect::SlugStyle:
      return ValueKind::Choice;
    default:
      return ValueKind::Text;
  }
}

// Applies `effect` with `value` (empty for flags). Fails only for a
// --frontmatter or --slug-style value other than their words.
std::optional<UsageError> apply(Opts& opts, Effect effect, std::string_view value) {
  switch (effect) {
    case Effect::Help:
      opts.help = true;
      break;
    case Effect::Version:
      opts.version = true;
      break;
    case Effect::StartAt:
      opts.start_at = std::string(value);
      break;
    case Effect::IgnoreFile:
      opts.ignore_file = std::string(value);
      break;
    case Effect::SkipTag:
      opts.skip_tags.emplace_back(value);
      break;
    case Effect::OnlyTag:
      opts.only_tags.emplace_back(value);
      break;
    case Effect::Hidden:
      opts.hidden = true;
      break;
    case Effect::NoGit:
      opts.no_git = true;
      break;
    case Effect::FollowExternalSymlinks:
      opts.follow_external_symlinks = true;
      break;
    case Effect::NoRecursiveEmbeds:
      opts.no_recursive_embeds = true;
      break;
    case Effect::PreserveMtime:
      opts.preserve_mtime = true;
      break;
    case Effect::HardLinebreaks:
      opts.hard_linebreaks = true;
      break;
    case Effect::KeepGoing:
      opts.keep_going = true;
      break;
    case Effect::StripComments:
      opts.strip_comments = true;
      break;
    case Effect::Prune:
      opts.prune = true;
      break;
    case Effect::DryRun:
      opts.dry_run = true;
      break;
    case Effect::LinkExtension:
      opts.link_extension = std::string(value);
      break;
    case Effect::SlugStyle: {
      const SlugStyleChoice* chosen = nullptr;
      for (const SlugStyleChoice& choice : kSlugStyleChoices) {
        if (choice.word == value) chosen = &choice;
      }
      if (chosen == nullptr) return UsageError{std::string(kSlugStyleChoicesError)};
      opts.slug_style = chosen->style;
      break;
    }
    case Effect::Frontmatter: {
      const FrontmatterChoice* chosen = nullptr;
      for (const FrontmatterChoice& choice : kFrontmatterChoices) {
        if (choice.word == value) chosen = &choice;
      }
      if (chosen == nullptr) return UsageError{std::string(kFrontmatterChoicesError)};
      opts.frontmatter_strategy = chosen->strategy;
      break;
    }
  }
  return std::nullopt;
}

const LongOption* find_long_option(std::string_view name) {
  for (const LongOption& option : kLongOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

UsageError usage_error(std::string_view head, std::string_view name, std::string_view tail) {
  std::string message(head);
  message += name;
  message += tail;
  return UsageError{std::move(message)};
}

}  // namespace

std::vector<OptionSpelling> option_spellings() {
  std::vector<OptionSpelling> out;
  for (const LongOption& option : kLongOptions) {
    OptionSpelling spelling{option.name, {}, value_kind(option), {}};
    for (const ShortOption& short_option : kShortOptions) {
      if (short_option.effect == option.effect) spelling.short_name = short_option.name;
    }
    if (option.effect == Effect::Frontmatter) {
      for (const FrontmatterChoice& choice : kFrontmatterChoices) {
        spelling.choices.push_back(choice.word);
      }
    }
    if (option.effect == Effect::SlugStyle) {
      for (const SlugStyleChoice& choice : kSlugStyleChoices) spelling.choices.push_back(choice.word);
    }
    out.push_back(std::move(spelling));
  }
  return out;
}

std::optional<Token> Tokenizer::next() {
  // Rule 1: a pending cluster yields its next character.
  if (!cluster_.empty()) {
    std::size_t length = 0;
    utf8::decode(cluster_, 0, length);
    const std::string_view character = cluster_.substr(0, length);
    cluster_.remove_prefix(length);
    return Token{Token::Kind::Short, character, {}};
  }
  if (position_ >= args_.size()) return std::nullopt;
  const std::string_view arg = args_[position_++];

  // Rule 2: after "--" everything is positional.
  if (only_positionals_) return Token{Token::Kind::Positional, arg, {}};
  // Rule 3: "--" switches to positionals and yields the argument after it.
  if (arg == "--") {
    only_positionals_ = true;
    if (position_ >= args_.size()) return std::nullopt;
    return Token{Token::Kind::Positional, args_[position_++], {}};
  }
  // Rule 4: "-" alone and the empty argument are positional.
  if (arg.empty() || arg == "-") return Token{Token::Kind::Positional, arg, {}};
  if (arg.starts_with("--")) {
    const std::string_view rest = arg.substr(2);
    // Rule 5: "--name=value", the value being everything after the first "=".
    if (const std::size_t eq = rest.find('='); eq != std::string_view::npos) {
      return Token{Token::Kind::LongWithValue, rest.substr(0, eq), rest.substr(eq + 1)};
    }
    // Rule 6: "--name".
    return Token{Token::Kind::Long, rest, {}};
  }
  // Rule 7: a cluster of short options, one character at a time.
  if (arg.front() == '-') {
    cluster_ = arg.substr(1);
    return next();
  }
  // Rule 8: anything else is positional.
  return Token{Token::Kind::Positional, arg, {}};
}

std::optional<std::string_view> Tokenizer::next_raw() {
  cluster_ = {};
  if (position_ >= args_.size()) return std::nullopt;
  return args_[position_++];
}

bool is_version_request(std::span<const std::string_view> argv) {
  for (const std::string_view arg : argv) {
    if (arg == "-v" || arg == "--version") return true;
  }
  return false;
}

Result<Opts, UsageError> parse_options(std::span<const std::string_view> args) {
  Opts opts;
  Tokenizer tokenizer(args);
  int positionals = 0;
  while (const std::optional<Token> token = tokenizer.next()) {
    switch (token->kind) {
      case Token::Kind::Short: {
        // A v inside a cluster ("-hv") is no version request: only the whole
        // argument "-v" is, and the pre-scan has answered that.
        const ShortOption* option = nullptr;
        for (const ShortOption& candidate : kShortOptions) {
          if (candidate.name == token->text) option = &candidate;
        }
        if (option == nullptr) {
          return unexpected(usage_error("unrecognized option `-", token->text, "`"));
        }
        apply(opts, option->effect, {});
        break;
      }
      case Token::Kind::Long:
      case Token::Kind::LongWithValue: {
        const LongOption* option = find_long_option(token->text);
        if (option == nullptr) {
          return unexpected(usage_error("unrecognized option `--", token->text, "`"));
        }
        std::string_view value;
        if (token->kind == Token::Kind::LongWithValue) {
          if (!option->takes_value) {
            return unexpected(
                usage_error("option `--", token->text, "` does not accept an argument"));
          }
          value = token->value;
        } else if (option->takes_value) {
          const std::optional<std::string_view> raw = tokenizer.next_raw();
          if (!raw) {
            return unexpected(usage_error("missing argument to option `--", token->text, "`"));
          }
          value = *raw;
        }
        if (std::optional<UsageError> error = apply(opts, option->effect, value)) {
          return unexpected(std::move(*error));
        }
        break;
      }
      case Token::Kind::Positional:
        if (positionals == 0) {
          opts.source = std::string(token->text);
        } else if (positionals == 1) {
          opts.destination = std::string(token->text);
        } else {
          return unexpected(usage_error("unexpected free argument `", token->text, "`"));
        }
        ++positionals;
        break;
    }
  }
  if (!opts.help && (!opts.source || !opts.destination)) {
    return unexpected(UsageError{"missing required free argument"});
  }
  return opts;
}

}  // namespace tarnwick
