/*
 * Picks out of a block of NAME=value entries the names that mark a secret. secret_variables cuts
 * each entry at its first '=' and asks names_a_secret about what stands before it. That looks for
 * telling parts in the upper-cased name first, and then splits the name as it was written into
 * words, since the split needs the case that upper-casing loses.
 */
#include "cli/shell/confinement/secret_variables.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tool::shell {

namespace {

constexpr std::array<std::string_view, 6> kMarkedAnywhere{"SECRET", "PASSWORD", "PASSWD", "PASSPHRASE", "CREDENTIAL",
                                                          "APIKEY"};
constexpr std::array<std::string_view, 8> kMarkingWords{"KEY", "KEYS", "TOKEN", "TOKENS", "AUTH", "PASS", "COOKIE",
                                                        "PWD"};

// The cast matters: isalpha and its kin are undefined for a negative char, which a byte above 127
// can be.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_small(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return out;
}

std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // A character that is no letter ends a word and is dropped, while a capital after a small
    // letter starts the next: npmAuth2Token gives NPM, AUTH, TOKEN.
    const bool starts_anew = !is_letter(c) || (i > 0 && is_small(name[i - 1]) && !is_small(c));
    // The exchange leaves the word empty, so separators in a row add no empty words.
    if (starts_anew && !word.empty()) words.push_back(upper(std::exchange(word, {})));
    if (is_letter(c)) word.push_back(c);
  }
  if (!word.empty()) words.push_back(upper(word));
  return words;
}

}  // namespace

bool names_a_secret(std::string_view name) {
  const auto whole = upper(name);
  const auto holds = [&](std::string_view mark) { return whole.find(mark) != std::string::npos; };
  if (std::ranges::any_of(kMarkedAnywhere, holds)) return true;
  const auto words = words_of(name);
  return std::ranges::any_of(words, [&](const std::string& word) {
    // The shell's own working folder is PWD; only a longer name such as MYSQL_PWD holds a password.
    if (word == "PWD") return words.size() > 1;
    return std::ranges::find(kMarkingWords, word) != kMarkingWords.end();
  });
}

std::vector<std::string> secret_variables(const char* const* environment) {
  std::vector<std::string> names;
  for (auto entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without '=' is taken whole as a name, since substr then runs to the end.
    const auto name = text.substr(0, text.find('='));
    if (!name.empty() && names_a_secret(name) && std::ranges::find(names, name) == names.end()) {
      names.emplace_back(name);
    }
  }
  return names;
}

}  // namespace tool::shell
