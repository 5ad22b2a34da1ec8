// The exec gate against bash itself. The bytes make a command line of the kind the gate
// admits (gate_differential/line_maker.h); the gate judges it with an allow list that
// admits every stand-in program and builtin such lines name but d0 and d1; a line it
// admits runs under `/bin/bash --noprofile --norc -c` with only recording stand-ins on
// PATH (gate_differential/recording_run.h), and each program bash started must be one a
// simple command of the gate's reading runs, with the same words where the reading knows
// them (gate_differential/unjudged_runs.h). A difference aborts, so the fuzzer keeps the
// line. GATE_DIFFERENTIAL_SHOW=1 prints each admitted line and what it ran.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shell/exec_gate/exec_gate.h"
#include "cli/shell/exec_gate/line_reader.h"
#include "cli/shell/file_gate/path_resolve.h"
#include "fuzz/gate_differential/line_maker.h"
#include "fuzz/gate_differential/recording_run.h"
#include "fuzz/gate_differential/unjudged_runs.h"

namespace {

using namespace tool::shell;
using namespace tool::shell::differential;

// Enough for any line of stand-ins, which end at once; a loop the line maker did not
// mean to make is killed.
constexpr std::chrono::milliseconds kTimeLimit{3000};

const FilePolicy& no_folders() {
  static const FilePolicy files(FilePolicyData{}, FileGateSetup{{}, false, ProtectedPaths()});
  return files;
}

// Each admitted program alone, and after assignments: rules that judge a command by the
// word after its assignments.
const RuleList& allow_rules() {
  static const RuleList rules = [] {
    std::vector<std::string> entries = admitted_programs();
    std::string alternatives;
    for (const auto& name : entries) {
      if (!alternatives.empty()) alternatives += '|';
      for (const char c : name) {
        if (c == '[' || c == '.') alternatives += '\\';
        alternatives += c;
      }
    }
    entries.push_back("/^(?:[A-Za-z_][A-Za-z0-9_]*=[^ ]* )+(?:" + alternatives + ")(?: |$)/");
    return RuleList::compile(entries);
  }();
  return rules;
}

[[noreturn]] void difference(const std::string& line, const std::vector<std::string>& found,
                             const RecordedRun* recorded) {
  std::fprintf(stderr, "the gate admitted a line that bash runs differently:\n%s\n", line.c_str());
  for (const auto& what : found) std::fprintf(stderr, "  %s\n", what.c_str());
  if (recorded && !recorded->shell_errors.empty()) {
    std::fprintf(stderr, "bash's errors:\n%s", recorded->shell_errors.c_str());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MadeLine made = make_line(std::string_view(reinterpret_cast<const char*>(data), size));
  static const RuleList deny = RuleList::compile({});
  if (!decide_exec(made.text, allow_rules(), deny, {no_folders(), "/tmp", {}, {}}).allowed) return 0;
  const auto read = read_command_line(made.text);
  if (!read) difference(made.text, {"admitted, but the gate cannot read it: " + read.error().message}, nullptr);

  // The folder is gone before a difference aborts the run.
  const auto recorded = [&]() -> std::expected<RecordedRun, std::string> {
    auto folder = RecordingFolder::create(made.work);
    if (!folder) return std::unexpected(folder.error());
    return folder->run(made.text, kTimeLimit);
  }();
  if (!recorded) {
    std::fprintf(stderr, "%s\n", recorded.error().c_str());
    std::abort();
  }
  static const bool show = std::getenv("GATE_DIFFERENTIAL_SHOW") != nullptr;
  if (show) {
    std::fprintf(stderr, "admitted: %s\n", made.text.c_str());
    for (const auto& run : recorded->runs) std::fprintf(stderr, "  ran %s\n", describe(run).c_str());
    if (recorded->timed_out) std::fprintf(stderr, "  (killed at the time limit)\n");
  }
  const auto found = unjudged_runs(*read, recorded->runs, made.words_added);
  if (!found.empty()) difference(made.text, found, &*recorded);
  return 0;
}
