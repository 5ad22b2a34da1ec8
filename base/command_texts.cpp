/*
 * Checks a command and lays out its texts for an exec call. startable comes first, since the steps
 * after it do not look for malformed texts; argument_texts and merged_environment then build owned
 * strings, and pointers_to gives the char* vectors over them.
 */
#include "base/command_texts.h"

#include <algorithm>
#include <string_view>

extern char** environ;

namespace base::process {

namespace {

// An exec reads each text up to its first NUL, so one inside would silently cut it short.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

bool startable(const Command& command, const std::vector<int>& descriptors) {
  if (command.program.empty() || has_nul(command.program)) return false;
  if (std::ranges::any_of(command.args, has_nul)) return false;
  const bool variables_well_formed = std::ranges::none_of(command.env, [](const auto& entry) {
    return entry.first.empty() || entry.first.find('=') != std::string::npos || has_nul(entry.first) ||
           has_nul(entry.second);
  });
  const auto count = static_cast<int>(descriptors.size());
  // With three descriptors the targets are 0, 1 and 2, so a source of 1 is refused and 3 passes; a
  // negative one is not refused here.
  return variables_well_formed && std::ranges::none_of(descriptors, [count](int fd) { return fd >= 0 && fd < count; });
}

std::vector<std::string> argument_texts(const Command& command) {
  std::vector<std::string> texts;
  texts.reserve(command.args.size() + 1);
  texts.push_back(command.program);
  texts.insert(texts.end(), command.args.begin(), command.args.end());
  return texts;
}

std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides,
                                            const std::vector<std::string>& removed) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool overridden = std::ranges::any_of(overrides, [&](const auto& pair) { return pair.first == name; });
    const bool dropped = std::ranges::find(removed, name) != removed.end();
    if (!overridden && !dropped) merged.emplace_back(text);
  }
  // Added last and without regard to `removed`: a name in both lists ends up set.
  for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
  return merged;
}

// Changing or moving a string afterwards can leave its pointer dangling.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace base::process
