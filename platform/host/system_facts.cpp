/*
 * Answers questions about the machine as text, by running a system program or by asking the
 * running system. Where a program is optional, the function uses it if its path is set, and
 * otherwise answers by itself or reports the fact as unsupported. The program runs share one
 * helper, and `limit` bounds only those runs.
 */
#include "platform/host/system_facts.h"

#include <sys/sysinfo.h>

#include <string>
#include <vector>

#include "base/process.h"
#include "platform/host/os_version.h"

namespace platform::host {
namespace {

// The program's output text, whatever its exit status.
FactText fact_output_of(const std::filesystem::path& program, std::vector<std::string> args, std::chrono::seconds limit) {
  const base::process::Command command{program.string(), std::move(args)};
  // A program past its limit is no longer waited for; it is not ended.
  auto ran = base::process::run(command, {.time_limit = limit, .leave_running_at_limit = true});
  // A run that reached its limit still comes back as a value, so timed_out needs its own test;
  // without it, partial output would pass for the answer.
  if (!ran || ran->status.timed_out) return std::unexpected(Unanswered::not_run);
  return base::process::output_text(*ran);
}

}  // namespace

std::string_view unanswered_word(Unanswered why) {
  return why == Unanswered::unsupported_platform ? "unsupported_platform" : "not_run";
}

FactText product_version(const SystemPrograms& programs, std::chrono::seconds limit) {
  if (programs.sw_vers) return fact_output_of(*programs.sw_vers, {"-productVersion"}, limit);
  const std::string text = describe(os_version());
  // Empty here means that uname() failed, since a version that was read gives at least "0.0.0".
  if (text.empty()) return std::unexpected(Unanswered::not_run);
  return text;
}

FactText memory_size(const SystemPrograms& programs, std::chrono::seconds limit) {
  if (programs.sysctl) return fact_output_of(*programs.sysctl, {"-n", "hw.memsize"}, limit);
  // The word `struct` is needed because sysinfo names both this type and the function called
  // below.
  struct sysinfo info{};
  if (::sysinfo(&info) != 0) return std::unexpected(Unanswered::not_run);
  // totalram counts units of mem_unit bytes and is widened before the multiplication, so a 32-bit
  // count cannot overflow: 4194304 units of 4096 bytes give 17179869184. The newline matches what
  // sysctl prints.
  return std::to_string(static_cast<unsigned long long>(info.totalram) * info.mem_unit) + "\n";
}

FactText integrity_protection_status(const SystemPrograms& programs, std::chrono::seconds limit) {
  if (programs.csrutil) return fact_output_of(*programs.csrutil, {"status"}, limit);
  return std::unexpected(Unanswered::unsupported_platform);
}

FactText enrollment_status(const SystemPrograms& programs, std::chrono::seconds limit) {
  if (programs.profiles) return fact_output_of(*programs.profiles, {"status", "-type", "enrollment"}, limit);
  return std::unexpected(Unanswered::unsupported_platform);
}

FactText processes_matching(const SystemPrograms& programs, std::string_view pattern, std::chrono::seconds limit) {
  return fact_output_of(programs.pgrep, {"-f", std::string(pattern)}, limit);
}

}  // namespace platform::host
