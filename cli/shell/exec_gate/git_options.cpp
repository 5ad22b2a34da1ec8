#include "cli/shell/exec_gate/git_options.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/shell/exec_gate/option_words.h"

namespace tool::shell {

namespace {

// Options before the subcommand that change nothing of what git runs or reads.
bool is_harmless_global_flag(std::string_view word) {
  return one_of(word, {"-p", "--paginate", "-P", "--no-pager", "--no-replace-objects", "--literal-pathspecs",
                       "--no-literal-pathspecs", "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs",
                       "--no-optional-locks", "--html-path", "--man-path", "--info-path", "--exec-path",
                       "--version", "-v", "--help", "-h"}) ||
         word.starts_with("--list-cmds=") || word.starts_with("--namespace=");
}

// Why a global option may not be given; empty when it is none of these.
std::string_view why_refused_global(std::string_view word) {
  if (word.starts_with("-c") || word.starts_with("--config-env")) {
    return "it gives git settings that overrule the ones every command here runs with";
  }
  if (word.starts_with("--exec-path=")) return "it changes where git finds the programs it runs";
  if (word.starts_with("--git-dir") || word == "--bare" || word.starts_with("--super-prefix") ||
      word.starts_with("--shallow-file")) {
    return "it points git at a repository and configuration of its choosing";
  }
  if (word.starts_with("--work-tree")) return "it points git at a work tree of its choosing, where git writes";
  return {};
}

// A subcommand's options that make git run a program the agent names, or write a file
// the agent names past the file gate. Long options by name (any prefix git would take
// for them), short ones by letter.
struct SubcommandOptions {
  std::string_view subcommand;
  std::span<const std::string_view> long_options;
  std::string_view letters;
  std::string_view why;
};

constexpr std::string_view kPushOptions[] = {"receive-pack", "exec"};
constexpr std::string_view kFetchOptions[] = {"upload-pack"};
constexpr std::string_view kListOptions[] = {"upload-pack", "exec"};
constexpr std::string_view kCloneOptions[] = {"upload-pack", "template", "config"};
constexpr std::string_view kInitOptions[] = {"template"};
constexpr std::string_view kArchiveOptions[] = {"exec", "output"};
constexpr std::string_view kGrepOptions[] = {"open-files-in-pager"};
constexpr std::string_view kRebaseOptions[] = {"exec"};
constexpr std::string_view kDifftoolOptions[] = {"extcmd", "output"};  // the rest go on to git diff
constexpr std::string_view kOutputOptions[] = {"output"};
constexpr std::string_view kPatchOptions[] = {"output", "output-directory"};

constexpr std::string_view kRunsProgram = "names a program git runs";
constexpr std::string_view kClonesProgram = "names a program, settings or hooks git gives the new repository";
constexpr std::string_view kWritesFile = "names a file git writes past the file gate; redirect the output instead";

constexpr std::array<SubcommandOptions, 17> kSubcommandOptions{{
    {"push", kPushOptions, "", kRunsProgram},
    {"fetch", kFetchOptions, "", kRunsProgram},
    {"pull", kFetchOptions, "", kRunsProgram},
    {"ls-remote", kListOptions, "", kRunsProgram},
    {"clone", kCloneOptions, "uc", kClonesProgram},
    {"init", kInitOptions, "", kClonesProgram},
    {"archive", kArchiveOptions, "o", "names a program git runs or a file it writes past the file gate"},
    {"grep", kGrepOptions, "O", kRunsProgram},
    {"rebase", kRebaseOptions, "x", kRunsProgram},
    {"difftool", kDifftoolOptions, "x", "names a program git runs or a file it writes past the file gate"},
    {"log", kOutputOptions, "", kWritesFile},
    {"show", kOutputOptions, "", kWritesFile},
    {"diff", kOutputOptions, "", kWritesFile},
    {"whatchanged", kOutputOptions, "", kWritesFile},
    {"range-diff", kOutputOptions, "", kWritesFile},
    {"stash", kOutputOptions, "", kWritesFile},
    {"format-patch", kPatchOptions, "o", kWritesFile},
}};

// A word known only when the line runs that may then begin with "-".
bool may_become_option(const ShellWord& word) {
  if (!word.computed()) return false;
  return word.value.empty() || std::string_view("-$*?[{").find(word.value.front()) != std::string_view::npos;
}

// `words`: the subcommand and the option that is refused.
std::unexpected<ReadError> refused_option(std::string_view words, std::string_view why) {
  return read_refusal(fmt::format("git {} is not allowed (it {})", words, why));
}

std::expected<void, ReadError> check_options(const SubcommandOptions& options, const ShellWords& words,
                                             std::size_t subcommand, bool appended) {
  const std::string_view name = words[subcommand].value;
  if (appended) return read_refusal(fmt::format("git {} is not run with words added when the command runs", name));
  for (std::size_t at = subcommand + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.value == "--") break;
    if (may_become_option(word)) {
      return read_refusal(fmt::format("git {} with a word computed when the command runs before \"--\" ({}), which "
                                      "could be one of its options that {}",
                                      name, word.written, options.why));
    }
    if (word.computed()) continue;
    const bool named = std::ranges::any_of(options.long_options,
                                           [&](std::string_view option) { return names_long_option(word.value, option); });
    const bool lettered =
        is_short_group(word.value) && word.value.find_first_of(options.letters, 1) != std::string_view::npos;
    if (named || lettered) return refused_option(fmt::format("{} {}", name, word.written), options.why);
  }
  return {};
}

// Subcommands that run the command they are given.
std::expected<void, ReadError> check_filter_branch(const ShellWords& words, std::size_t subcommand, bool) {
  return refused_option(words[subcommand].value, "runs the filters it is given as commands");
}

std::expected<void, ReadError> check_runner(const ShellWords& words, std::size_t subcommand, std::string_view runner) {
  for (std::size_t at = subcommand + 1; at < words.size(); ++at) {
    if (words[at].value == runner) {
      return refused_option(fmt::format("{} {}", words[subcommand].value, runner), "runs the command it is given");
    }
  }
  return {};
}

std::expected<void, ReadError> check_submodule(const ShellWords& words, std::size_t subcommand, bool) {
  return check_runner(words, subcommand, "foreach");
}

std::expected<void, ReadError> check_bisect(const ShellWords& words, std::size_t subcommand, bool) {
  return check_runner(words, subcommand, "run");
}

// The plumbing diff commands take the same --output.
std::expected<void, ReadError> check_plumbing_diff(const ShellWords& words, std::size_t subcommand, bool appended) {
  const auto diff = std::ranges::find(kSubcommandOptions, "diff", &SubcommandOptions::subcommand);
  return check_options(*diff, words, subcommand, appended);
}

// Configuration keys a command may set: they name who commits and how branches are
// named, never a program, a file or another configuration.
bool is_settable_key(std::string_view key) {
  std::string folded(key);
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return one_of(folded, {"user.name", "user.email", "init.defaultbranch", "pull.rebase"});
}

// git config reads freely; a write could name a program (a driver, a tool, an include)
// that every later git command would run, so it may set only the keys above. Its words
// must be known now: a computed one could be a key or an option.
std::expected<void, ReadError> check_config(const ShellWords& words, std::size_t subcommand) {
  std::vector<std::string_view> operands;
  for (std::size_t at = subcommand + 1; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.computed()) {
      return read_refusal(fmt::format("git config with a word computed when the command runs ({})", word.written));
    }
    const std::string_view text = word.value;
    if (!text.starts_with('-')) {
      operands.push_back(text);
      continue;
    }
    const bool writes = text == "-e" || names_long_option(text, "edit") || names_long_option(text, "add") ||
                        names_long_option(text, "replace-all") || names_long_option(text, "unset") ||
                        names_long_option(text, "unset-all") ||
                        names_long_option(text, "rename-section") || names_long_option(text, "remove-section");
    if (writes) return refused_option(fmt::format("config {}", word.written), "changes git's configuration");
  }
  if (operands.size() >= 2 && !is_settable_key(operands.front())) {
    return refused_option(fmt::format("config {}", operands.front()),
                          "changes git's configuration, where a setting may name a program git runs");
  }
  return {};
}

std::expected<void, ReadError> check_config_words(const ShellWords& words, std::size_t subcommand, bool appended) {
  if (appended) return read_refusal("git config is not run with words added when the command runs");
  return check_config(words, subcommand);
}

// The subcommands checked besides those of kSubcommandOptions. check_subcommand
// dispatches through these two tables alone, and the shapes below are made from them, so
// no checked name can be passed over.
struct OtherCheck {
  std::string_view subcommand;
  std::expected<void, ReadError> (*check)(const ShellWords& words, std::size_t subcommand, bool appended);
};

constexpr std::array<OtherCheck, 7> kOtherChecks{{
    {"filter-branch", check_filter_branch},
    {"submodule", check_submodule},
    {"bisect", check_bisect},
    {"config", check_config_words},
    {"diff-files", check_plumbing_diff},
    {"diff-index", check_plumbing_diff},
    {"diff-tree", check_plumbing_diff},
}};

// Bit k of entry c: some checked subcommand is k bytes long and begins with the byte c.
// Most subcommands (status, add, commit, …) are then passed over without comparing them
// with each name.
constexpr std::array<std::uint32_t, 256> kCheckedSubcommandShapes = [] {
  std::array<std::uint32_t, 256> shapes{};
  const auto mark = [&](std::string_view name) {
    shapes[static_cast<unsigned char>(name.front())] |= std::uint32_t{1} << name.size();
  };
  for (const auto& options : kSubcommandOptions) mark(options.subcommand);
  for (const auto& other : kOtherChecks) mark(other.subcommand);
  return shapes;
}();

constexpr bool names_fit_shapes() {
  for (const auto& options : kSubcommandOptions) {
    if (options.subcommand.empty() || options.subcommand.size() >= 32) return false;
  }
  for (const auto& other : kOtherChecks) {
    if (other.subcommand.empty() || other.subcommand.size() >= 32) return false;
  }
  return true;
}
static_assert(names_fit_shapes(), "a checked subcommand's length must fit a shape's bits");

bool may_be_checked_subcommand(std::string_view name) {
  return !name.empty() && name.size() < 32 &&
         (kCheckedSubcommandShapes[static_cast<unsigned char>(name.front())] & (std::uint32_t{1} << name.size())) != 0;
}

std::expected<void, ReadError> check_subcommand(const ShellWords& words, std::size_t subcommand, bool appended) {
  const std::string_view name = words[subcommand].value;
  if (!may_be_checked_subcommand(name)) return {};
  if (const auto found = std::ranges::find(kSubcommandOptions, name, &SubcommandOptions::subcommand);
      found != kSubcommandOptions.end()) {
    return check_options(*found, words, subcommand, appended);
  }
  if (const auto found = std::ranges::find(kOtherChecks, name, &OtherCheck::subcommand); found != kOtherChecks.end()) {
    return found->check(words, subcommand, appended);
  }
  return {};
}

}  // namespace

std::expected<void, ReadError> check_git_words(const ShellWords& words, std::size_t program, bool appended) {
  std::size_t at = program + 1;
  for (; at < words.size(); ++at) {
    const ShellWord& word = words[at];
    if (word.computed()) {
      return read_refusal(fmt::format("git with an option or subcommand computed when the command runs ({})",
                                      word.written));
    }
    const std::string_view text = word.value;
    if (!text.starts_with('-')) break;
    if (const auto why = why_refused_global(text); !why.empty()) {
      return read_refusal(fmt::format("git {} is not allowed ({})", word.written, why));
    }
    if (text == "-C" || text == "--namespace") {
      ++at;  // a folder to start in (as the command's own folder is) or a namespace
      continue;
    }
    if (!is_harmless_global_flag(text)) return not_understood(fmt::format("the git option {}", word.written));
  }
  if (at >= words.size()) {
    // Words xargs adds would stand where git's own options do.
    if (appended) return read_refusal("git is not run with its subcommand added when the command runs");
    return {};
  }
  return check_subcommand(words, at, appended);
}

}  // namespace tool::shell
