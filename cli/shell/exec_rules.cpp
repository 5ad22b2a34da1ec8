#include "cli/shell/exec_rules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>

#include "base/trim.h"

namespace tool::shell {

namespace {

RE2::Options rule_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

constexpr std::array<std::string_view, 20> kInteractive{
    "vim", "vi",   "nano", "emacs", "less",   "more",   "man",    "top",    "htop",     "btop",
    "ssh", "telnet", "sudo", "su",  "doas",   "tmux",   "screen", "reboot", "shutdown", "halt"};

struct Destructive {
  std::string_view pattern;
  std::string_view label;
};

constexpr std::array<Destructive, 7> kDestructive{{
    {R"(\brm\s+-[a-zA-Z]*r[a-zA-Z]*f)", "rm -rf"},
    {R"(\brm\s+-[a-zA-Z]*f[a-zA-Z]*r)", "rm -rf"},
    {R"(\bmkfs\b)", "mkfs"},
    {R"(\bdd\s+if=)", "dd if="},
    {R"([|;&]\s*sh\b)", "| sh"},
    {R"([|;&]\s*bash\b)", "| bash"},
    {R"(>\s*/dev/sd)", "> /dev/sd*"},
}};

const RE2::Set& destructive_set() {
  static const std::unique_ptr<RE2::Set> set = [] {
    auto built = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
    for (const auto& entry : kDestructive) built->Add(entry.pattern, nullptr);
    built->Compile();
    return built;
  }();
  return *set;
}

const std::vector<std::unique_ptr<RE2>>& destructive_each() {
  static const std::vector<std::unique_ptr<RE2>> each = [] {
    std::vector<std::unique_ptr<RE2>> built;
    for (const auto& entry : kDestructive) built.push_back(std::make_unique<RE2>(entry.pattern, rule_options()));
    return built;
  }();
  return each;
}

bool anchors_itself(std::string_view pattern) {
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] == '^' || pattern[at] == '$') return true;
    if (pattern[at] == '\\' && at + 1 < pattern.size()) {
      if (std::string_view("bBAz").find(pattern[at + 1]) != std::string_view::npos) return true;
      ++at;
    }
  }
  return false;
}

// A literal rule's words as the shell reads them, so `git commit -m 'a b'` holds three
// words after git; a rule that is no single plain command is split at its blanks.
std::vector<std::string> literal_words(std::string_view rule) {
  std::vector<std::string> words;
  if (auto split = split_command_line(rule); split && split->commands.size() == 1 && split->redirections.empty()) {
    const SimpleCommand& command = split->commands.front();
    if (!command.has_redirection && !command.has_substitution) {
      for (const auto& word : command.words) words.push_back(word.value);
      return words;
    }
  }
  for (std::size_t at = rule.find_first_not_of(base::kWhiteSpace); at != std::string_view::npos;) {
    const auto end = std::min(rule.find_first_of(base::kWhiteSpace, at), rule.size());
    words.emplace_back(rule.substr(at, end - at));
    at = rule.find_first_not_of(base::kWhiteSpace, end);
  }
  return words;
}

bool starts_with_words(const SimpleCommand& command, const std::vector<std::string>& words) {
  if (words.size() > command.words.size()) return false;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (command.words[k].value != words[k]) return false;
  }
  return true;
}

}  // namespace

// Rules in one set, so a text is scanned once whatever their number. Should the set's
// matcher run out of memory, each rule is tried on its own: no rule is ever skipped.
struct RuleList::Patterns {
  std::unique_ptr<RE2::Set> set = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
  std::vector<std::unique_ptr<RE2>> each;

  void add(const std::string& body) {
    each.push_back(std::make_unique<RE2>(body, rule_options()));
    if (set && set->Add(body, nullptr) < 0) set.reset();
  }

  static std::unique_ptr<Patterns> compiled(std::unique_ptr<Patterns> patterns) {
    if (patterns->each.empty()) return nullptr;
    if (patterns->set && !patterns->set->Compile()) patterns->set.reset();
    return patterns;
  }

  bool found_in(std::string_view text) const {
    if (set) {
      RE2::Set::ErrorInfo error{};
      if (set->Match(text, nullptr, &error)) return true;
      if (error.kind == RE2::Set::kNoError) return false;
    }
    return std::any_of(each.begin(), each.end(), [text](const auto& rule) { return RE2::PartialMatch(text, *rule); });
  }
};

RuleList::RuleList() = default;
RuleList::~RuleList() = default;
RuleList::RuleList(RuleList&&) noexcept = default;
RuleList& RuleList::operator=(RuleList&&) noexcept = default;

RuleList RuleList::compile(const std::vector<std::string>& entries) {
  RuleList list;
  auto anywhere = std::make_unique<Patterns>();
  auto searched = std::make_unique<Patterns>();
  for (const auto& entry : entries) {
    const std::string_view rule = base::trim(entry);
    if (rule.empty()) continue;
    const bool is_pattern = rule.size() >= 2 && rule.front() == '/' && rule.back() == '/';
    const std::string body = is_pattern ? std::string(rule.substr(1, rule.size() - 2)) : RE2::QuoteMeta(rule);
    if (!RE2(body, rule_options()).ok()) continue;
    anywhere->add(body);
    if (is_pattern) {
      searched->add(body);
      if (anchors_itself(body)) list.position_free_ = false;
    } else {
      list.literal_words_.push_back(literal_words(rule));
    }
    list.texts_.emplace_back(rule);
  }
  std::sort(list.literal_words_.begin(), list.literal_words_.end());
  list.anywhere_ = Patterns::compiled(std::move(anywhere));
  list.searched_ = Patterns::compiled(std::move(searched));
  return list;
}

bool RuleList::matches(std::string_view text) const { return anywhere_ != nullptr && anywhere_->found_in(text); }

bool RuleList::admits(const SimpleCommand& command) const {
  if (!command.words.empty()) {
    // Every literal has a word; sorted, those that may admit the command start where its
    // first word would sort.
    const std::string& first = command.words.front().value;
    auto at = std::lower_bound(
        literal_words_.begin(), literal_words_.end(), first,
        [](const std::vector<std::string>& words, const std::string& word) { return words.front() < word; });
    for (; at != literal_words_.end() && at->front() == first; ++at) {
      if (starts_with_words(command, *at)) return true;
    }
  }
  return searched_ != nullptr && searched_->found_in(command.text);
}

const std::vector<std::string>& builtin_interactive_programs() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> sorted(kInteractive.begin(), kInteractive.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return names;
}

bool is_builtin_interactive(std::string_view program_base_name) {
  // Compared by length and first byte first: most programs differ from every name in
  // those alone.
  return std::any_of(kInteractive.begin(), kInteractive.end(), [program_base_name](std::string_view name) {
    return name.size() == program_base_name.size() && name.front() == program_base_name.front() &&
           name == program_base_name;
  });
}

std::string_view builtin_destructive_label(std::string_view command) {
  RE2::Set::ErrorInfo error{};
  if (!destructive_set().Match(command, nullptr, &error)) {
    if (error.kind == RE2::Set::kNoError) return {};
  }
  for (std::size_t k = 0; k < kDestructive.size(); ++k) {
    if (RE2::PartialMatch(command, *destructive_each()[k])) return kDestructive[k].label;
  }
  return {};
}

const std::vector<std::string>& builtin_destructive_labels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> unique;
    for (const auto& entry : kDestructive) {
      if (std::find(unique.begin(), unique.end(), entry.label) == unique.end()) unique.emplace_back(entry.label);
    }
    return unique;
  }();
  return labels;
}

}  // namespace tool::shell
