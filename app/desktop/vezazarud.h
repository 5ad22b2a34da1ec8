// Vezazarud, an outside party's research network: the machine and provider probe, the
// runner of the provider program, and the provider commands of its screen. Nothing is
// kept between calls: every answer is worked out afresh from the system and from the
// provider program at $HOME/.vezazarud/bin/vezazarud.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/command_table.h"
#include "platform/host/system_facts.h"
#include "platform/platform.h"

namespace app::vezazarud {

struct VezazarudStatus {
  bool arm64 = false;
  std::uint32_t ram_gb = 0;  // whole GiB; 0: unknown
  std::string macos_version;
  bool sip_enabled = false;
  bool installed = false;
  bool enrolled = false;
  bool daemon_running = false;
  std::optional<std::string> version;
  std::optional<std::string> status_text;
  std::optional<std::uint32_t> local_models;
  bool eligible = false;
  std::vector<std::string> blockers;  // "arm64", "ram", "sip", in this order

  // camelCase keys in the order of the fields.
  platform::Json to_json() const;
};

struct VezazarudActionResult {
  bool ok = false;
  std::string output;  // cut by tail()
  VezazarudStatus status;

  platform::Json to_json() const;  // {"ok", "output", "status"}
};

// Where the probe and the runner look.
struct Sources {
  platform::host::SystemPrograms system;
  std::optional<std::filesystem::path> provider;  // none: not installed
  bool arm64_build = false;
  std::stop_token stop;  // ends a program while it is waited for (quitting)
};

// This machine's programs, the provider at bin_path(), this build's architecture.
Sources machine_sources(std::stop_token stop = {});

// $HOME/.vezazarud/bin/vezazarud; none when HOME is unset or not valid UTF-8.
std::optional<std::filesystem::path> bin_path();

// `text` when it is at most `max_bytes` long; else "…", a line feed and its last
// `max_bytes` bytes or fewer, starting on a character.
std::string tail(std::string_view text, std::size_t max_bytes);

// The program's output text (standard output, then standard error), or none when it
// could not start, failed while read, or outlived `limit` (it then runs on unwaited for,
// until it ends or the application quits).
std::optional<std::string> capture(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   std::chrono::seconds limit, std::stop_token stop = {});
// The same with whether it exited with status 0.
std::optional<std::pair<bool, std::string>> capture_with_status(const std::filesystem::path& program,
                                                                const std::vector<std::string>& args,
                                                                std::chrono::seconds limit,
                                                                std::stop_token stop = {});

// The machine and the provider right now; what cannot be read takes its unknown value.
VezazarudStatus probe(const Sources& sources);

// Runs the provider program with `args` and answers what it printed, then a fresh probe.
// Past `limit` it answers "command timed out" and leaves the program running.
VezazarudActionResult run_cli(const Sources& sources, std::string_view label, const std::vector<std::string>& args,
                              std::chrono::seconds limit);

// Letters, digits, ".", "/", "_" and "-" only, and at least one of them.
bool is_valid_model_id(std::string_view id);

VezazarudActionResult download_model(const Sources& sources, const std::string& model_id);

// The stop long provider work watches: raised when the application quits (never, without
// the application's state).
std::stop_token work_stop(platform::App& app);
void stop_work(platform::App& app);

// Opens the settings pane where the user approves the provider's attestation profile;
// the failure text names why it could not be opened.
std::expected<void, std::string> open_profiles(const Sources& sources);

// The commands.
VezazarudStatus vezazarud_status(commands::Context context);
std::expected<void, std::string> vezazarud_open_profiles(commands::Context context);
VezazarudActionResult vezazarud_start(commands::Context context);
VezazarudActionResult vezazarud_stop(commands::Context context);
VezazarudActionResult vezazarud_download_model(commands::Context context, std::string model_id);

}  // namespace app::vezazarud
