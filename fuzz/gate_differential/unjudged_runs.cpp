/*
 * Searches the reading, for each recorded run, for a command with the same program and, where they
 * can be compared, the same words. One match settles the run; otherwise it yields one description,
 * worded by whether the program was named at all. A match does not use up its command, so a loop's
 * repeated runs all fit the same one.
 */
#include "fuzz/gate_differential/unjudged_runs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/shell/exec_gate/program_words.h"

namespace tool::shell::differential {

namespace {

// The word an allow rule judges the command by; empty when it has none.
std::string_view judged_program(const SimpleCommand& command) {
  if (command.assignments >= command.words.size()) return {};
  return base_name(command.words[command.assignments].value);
}

// The command's words from its program on, when all are known before the line runs.
bool known_words(const SimpleCommand& command, std::vector<std::string_view>& words) {
  // Starts one past the program, which the caller has already compared by base name; the recorded
  // arguments leave it out too.
  for (std::size_t at = command.assignments + 1; at < command.words.size(); ++at) {
    if (command.words[at].computed()) return false;
    words.push_back(command.words[at].value);
  }
  return true;
}

bool same_words(std::span<const std::string_view> judged, const std::vector<std::string>& ran) {
  // A reading of s0 a b against a run given the single argument 'a b' stops here, 2 words to 1.
  if (judged.size() != ran.size()) return false;
  for (std::size_t k = 0; k < ran.size(); ++k) {
    if (judged[k] != ran[k]) return false;
  }
  return true;
}

}  // namespace

std::string describe(const StandInRun& run) {
  std::string out = run.program;
  for (const auto& arg : run.args) out += fmt::format(" [{}]", arg);
  return out;
}

std::vector<std::string> unjudged_runs(const CommandLine& read, std::span<const StandInRun> runs, bool words_added) {
  std::vector<std::string> found;
  for (const auto& run : runs) {
    bool named = false;
    bool words_match = false;
    std::vector<std::string> judged_texts;
    for (const auto& command : read.commands) {
      if (judged_program(command) != run.program) continue;
      named = true;
      std::vector<std::string_view> words;
      // The order matters: known_words fills the list that same_words compares, and leaves it
      // incomplete when it returns false.
      if (words_added || !known_words(command, words) || same_words(words, run.args)) {
        words_match = true;
        break;
      }
      judged_texts.emplace_back(command.text);
    }
    if (!named) {
      found.push_back(fmt::format("ran {}, which no simple command of the gate's reading runs", describe(run)));
    } else if (!words_match) {
      found.push_back(fmt::format("ran {}, where the gate read only {}", describe(run),
                                  fmt::join(judged_texts, " and ")));
    }
  }
  return found;
}

}  // namespace tool::shell::differential
