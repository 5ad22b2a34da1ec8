#include "cli/shell/exec_rules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>

#include "cli/identity/trim.h"

namespace tool::shell {

namespace {

RE2::Options rule_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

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

const re2::RE2::Set& destructive_set() {
  static const std::unique_ptr<RE2::Set> set = [] {
    auto built = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
    for (const auto& entry : kDestructive) built->Add(entry.pattern, nullptr);
    built->Compile();
    return built;
  }();
  return *set;
}

}  // namespace

struct RuleList::Patterns {
  std::unique_ptr<RE2::Set> set;
};

RuleList::RuleList() = default;
RuleList::~RuleList() = default;
RuleList::RuleList(RuleList&&) noexcept = default;
RuleList& RuleList::operator=(RuleList&&) noexcept = default;

RuleList RuleList::compile(const std::vector<std::string>& entries) {
  RuleList list;
  auto set = std::make_unique<RE2::Set>(rule_options(), RE2::UNANCHORED);
  bool any_pattern = false;
  for (const auto& entry : entries) {
    const std::string_view rule = identity::trim_space(entry);
    if (rule.empty()) continue;
    if (rule.size() >= 2 && rule.front() == '/' && rule.back() == '/') {
      const std::string_view body = rule.substr(1, rule.size() - 2);
      if (!RE2(body, rule_options()).ok() || set->Add(body, nullptr) < 0) continue;
      any_pattern = true;
    } else {
      list.literals_.emplace_back(rule);
    }
    list.texts_.emplace_back(rule);
  }
  if (any_pattern && set->Compile()) list.patterns_ = std::make_unique<Patterns>(Patterns{std::move(set)});
  return list;
}

bool RuleList::matches(std::string_view command) const {
  for (const auto& literal : literals_) {
    if (command.find(literal) != std::string_view::npos) return true;
  }
  return patterns_ != nullptr && patterns_->set->Match(command, nullptr);
}

const std::vector<std::string>& builtin_interactive_programs() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> sorted{"vim",  "vi",     "nano",  "emacs",  "less",  "more",     "man",
                                    "top",  "htop",   "btop",  "ssh",    "telnet", "sudo",    "su",
                                    "doas", "tmux",   "screen", "reboot", "shutdown", "halt"};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return names;
}

bool is_builtin_interactive(std::string_view program_base_name) {
  const auto& names = builtin_interactive_programs();
  return std::binary_search(names.begin(), names.end(), program_base_name);
}

std::string_view builtin_destructive_label(std::string_view command) {
  std::vector<int> found;
  if (!destructive_set().Match(command, &found) || found.empty()) return {};
  return kDestructive[static_cast<std::size_t>(*std::min_element(found.begin(), found.end()))].label;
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
