// Runs a command line under `/bin/bash --noprofile --norc -c` in a scratch folder of its
// own, with a clean environment whose PATH holds only recording stand-ins, and returns
// what they recorded: every start of a stand-in (kAllowedStandIns, kRefusedStandIns) and
// of a real program (kRealPrograms, recorded before it is started by its absolute path).
// Nothing outside the scratch folder is written (the stand-ins only append to its
// record); every process the line starts has ended, or been killed at the time limit,
// when run() returns.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/gate_differential/stand_ins.h"

namespace tool::shell::differential {

struct StandInRun {
  std::string program;  // as the stand-in records itself: "s0", "timeout", "alt/s0"
  std::vector<std::string> args;
};

struct RecordedRun {
  std::vector<StandInRun> runs;  // in the order they were recorded
  bool timed_out = false;        // the line was killed at the time limit
  std::string shell_errors;      // what the shell and its programs wrote to standard error
};

class RecordingFolder {
 public:
  // A fresh folder under the system's temporary folder: bin/ (the stand-ins), real/ (the
  // real programs' recorders), work/ (where the line starts) and the record.
  static std::expected<RecordingFolder, std::string> create(const WorkFolder& work);
  RecordingFolder(RecordingFolder&& other) noexcept;
  RecordingFolder& operator=(RecordingFolder&&) = delete;
  ~RecordingFolder();

  std::expected<RecordedRun, std::string> run(std::string_view line, std::chrono::milliseconds limit) const;

 private:
  explicit RecordingFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

}  // namespace tool::shell::differential
