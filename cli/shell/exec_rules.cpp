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

}  // namespace

// Every rule in one set, literals quoted, so a command is scanned once whatever the
// number of rules. Should the set's matcher run out of memory, each rule is tried on
// its own: a deny rule must never be skipped.
struct RuleList::Patterns {
  std::unique_ptr<RE2::Set> set;
  std::vector<std::unique_ptr<RE2>> each;
};

RuleList::RuleList() = default;
RuleList::~RuleList() = default;
RuleList::RuleList(RuleList&&) noexcept = default;
RuleList& RuleList::operator=(RuleList&&) noexcept = default;

RuleList RuleList::compile(const std::vector<std::string>& entries) {
  RuleList list;
  auto patterns = std::make_unique<Patterns>();
  patterns->set = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
  for (const auto& entry : entries) {
    const std::string_view rule = base::trim(entry);
    if (rule.empty()) continue;
    const bool is_pattern = rule.size() >= 2 && rule.front() == '/' && rule.back() == '/';
    const std::string body = is_pattern ? std::string(rule.substr(1, rule.size() - 2)) : RE2::QuoteMeta(rule);
    auto compiled = std::make_unique<RE2>(body, rule_options());
    if (!compiled->ok() || patterns->set->Add(body, nullptr) < 0) continue;
    patterns->each.push_back(std::move(compiled));
    list.texts_.emplace_back(rule);
    if (is_pattern && anchors_itself(body)) list.position_free_ = false;
  }
  if (!list.texts_.empty()) {
    if (!patterns->set->Compile()) patterns->set.reset();
    list.patterns_ = std::move(patterns);
  }
  return list;
}

bool RuleList::matches(std::string_view command) const {
  if (patterns_ == nullptr) return false;
  if (patterns_->set) {
    RE2::Set::ErrorInfo error{};
    if (patterns_->set->Match(command, nullptr, &error)) return true;
    if (error.kind == RE2::Set::kNoError) return false;
  }
  for (const auto& rule : patterns_->each) {
    if (RE2::PartialMatch(command, *rule)) return true;
  }
  return false;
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
