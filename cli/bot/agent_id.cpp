/*
 * Builds agent ids from a prefix, a dash and eight characters of a SHA-256 over the machine id and
 * the prefix, so a prefix gives the same id each time while the machine id stays the same. The
 * machine id comes from the first source that has one: a system file, the ioreg program, or a
 * random id made once and kept in a file. Prefixes are trimmed and lowercased before they are
 * checked and hashed.
 */
#include "cli/bot/agent_id.h"

#include <algorithm>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "base/atomic_file.h"
#include "base/go_format.h"
#include "base/process.h"
#include "base/sha256.h"
#include "cli/config/paths.h"
#include "base/trim.h"
#include "cli/shell/policy_yaml.h"

namespace tool::bot {

namespace {

// The words must pass prefix_char(), and random_prefix() takes its index modulo a literal 20, so a
// change of table size must be made there too.
constexpr std::array<std::string_view, 20> kFirstWords = {
    "calm",  "brave", "lucky", "curious", "quiet", "swift",  "bright", "silent", "amber",   "violet",
    "sunny", "cosmic", "fuzzy", "nimble", "clever", "merry", "rustic", "stellar", "humble", "jolly"};
constexpr std::array<std::string_view, 20> kSecondWords = {
    "otter", "raven", "fox",  "lynx",   "cedar", "willow", "moss",  "ember",  "comet", "river",
    "harbor", "meadow", "dune", "falcon", "lemur", "panda", "gecko", "puffin", "tiger", "koala"};

// "-" is left out because it separates the prefix from the suffix in an agent id.
bool prefix_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }
bool hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::expected<void, std::string> check_prefix(std::string_view prefix) {
  if (prefix.size() < kPrefixMin || prefix.size() > kPrefixMax) {
    return std::unexpected(fmt::format("prefix {} must be {}-{} chars (got {})", base::go::quote(prefix), kPrefixMin,
                                       kPrefixMax, prefix.size()));
  }
  if (!std::ranges::all_of(prefix, prefix_char)) {
    return std::unexpected(fmt::format("prefix {} may only contain lowercase letters, digits, '_' and '.'",
                                       base::go::quote(prefix)));
  }
  return {};
}

std::string read_trimmed(const std::string& path) {
  auto bytes = shell::read_policy_bytes(path);
  // A failed read, a missing file and a blank file all give an empty text, which the callers take
  // as no id found.
  if (!bytes || !*bytes) return {};
  return std::string(base::trim(**bytes));
}

// The text between the quotes of `"IOPlatformUUID" = "…"` in ioreg's output.
std::string platform_uuid(const std::string& program) {
  auto finished = base::process::run({.program = program, .args = {"-rd1", "-c", "IOPlatformExpertDevice"}},
                                     {.time_limit = std::chrono::seconds(10)});
  if (!finished || !finished->status.success()) return {};
  std::string_view rest = finished->stdout_bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.find("IOPlatformUUID") == std::string_view::npos) continue;
    const auto open = line.find("= \"");
    if (open == std::string_view::npos) continue;
    // In `"IOPlatformUUID" = "AB-1"` the match is at 17, the value starts at 20, past `= "`, and
    // the closing quote at 24 leaves AB-1.
    const auto start = open + 3;
    const auto close = line.find('"', start);
    if (close == std::string_view::npos) continue;
    return std::string(line.substr(start, close - start));
  }
  return {};
}

std::expected<std::string, std::string> persisted_id(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::unexpected("cannot determine home dir for machine-id fallback: no home folder");
  // An id already on disk wins, since a new one would change the agent ids derived from it. A
  // blank file counts as none.
  if (std::string id = read_trimmed(path->native()); !id.empty()) return id;
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return std::unexpected("machine-id: the secure random source failed");
  }
  std::string id;
  for (unsigned char byte : random) id += fmt::format("{:02x}", byte);
  // The folder is the tool's own; other users have no business listing it.
  if (auto made = config::make_private_dir(path->parent_path()); !made) return std::unexpected(made.error().message);
  // The line feed is trimmed off on the next read, so later runs get the same 32 hex digits. A
  // failed write returns an error instead of the id, because an id that was not kept would differ
  // next time.
  if (auto written = base::write_file_atomic(*path, id + "\n", 0600); !written) {
    return std::unexpected(written.error().message);
  }
  return id;
}

}  // namespace

MachineIdSources default_machine_id_sources() { return MachineIdSources{.persisted = config::machine_id_file()}; }

std::expected<std::string, std::string> compute_machine_id(const MachineIdSources& sources) {
  // The order is part of the result: where more than one source has an id, swapping them gives a
  // different machine id and so different agent ids.
  if (std::string id = read_trimmed(sources.etc_machine_id); !id.empty()) return id;
  if (std::string id = platform_uuid(sources.ioreg_program); !id.empty()) return id;
  return persisted_id(sources.persisted);
}

// The first result is kept for the life of the process, a failure included, and call_once makes
// concurrent first callers wait for it.
std::expected<std::string, std::string> machine_id() {
  static std::once_flag once;
  static std::expected<std::string, std::string> cached;
  std::call_once(once, [] { cached = compute_machine_id(default_machine_id_sources()); });
  return cached;
}

std::expected<std::string, std::string> derive_agent_id_for(std::string_view prefix_text, std::string_view machine) {
  std::string prefix(base::trim(prefix_text));
  // The lambda takes an unsigned char because tolower() is undefined for negative values other
  // than EOF.
  std::ranges::transform(prefix, prefix.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto checked = check_prefix(prefix); !checked) return std::unexpected(checked.error());
  // " Calm_Fox " on machine "m1" hashes "m1:calm_fox" and gives "calm_fox-" plus the first 8
  // digits.
  const std::string digest = base::sha256::hex_of(std::string(machine) + ":" + prefix);
  return prefix + "-" + digest.substr(0, 8);
}

std::expected<std::string, std::string> derive_agent_id(std::string_view prefix) {
  // The prefix is checked before the machine is asked, so a bad prefix reads as such.
  std::string trimmed(base::trim(prefix));
  std::ranges::transform(trimmed, trimmed.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto checked = check_prefix(trimmed); !checked) return std::unexpected(checked.error());
  auto machine = machine_id();
  if (!machine) return std::unexpected(machine.error());
  return derive_agent_id_for(trimmed, *machine);
}

bool is_agent_id(std::string_view id) {
  // "my-bot-0a1b2c3d" splits into "my-bot" and "0a1b2c3d" and is refused, as the prefix holds a
  // dash.
  const auto dash = id.rfind('-');
  if (dash == std::string_view::npos) return false;
  const auto prefix = id.substr(0, dash);
  const auto suffix = id.substr(dash + 1);
  return prefix.size() >= kPrefixMin && prefix.size() <= kPrefixMax && std::ranges::all_of(prefix, prefix_char) &&
         suffix.size() == 8 && std::ranges::all_of(suffix, hex_char);
}

// Checks the form alone: the suffix is not compared with this machine's id.
std::expected<void, std::string> validate_agent_id(std::string_view id) {
  if (is_agent_id(id)) return {};
  return std::unexpected(fmt::format(
      "agent id {} does not match the required format <prefix>-<hex8>\n"
      "  prefix: {}-{} chars, lowercase letters / digits / _ / .\n"
      "  suffix: 8 lowercase hex chars derived from this machine\n"
      "\n"
      "  This id was created by an older kestrelon release. Re-register:\n"
      "      kestrelon byoa remove {} --force\n"
      "      kestrelon byoa add               # picks a fresh random prefix\n"
      "      kestrelon byoa add --prefix <name>   # or pin one yourself\n"
      "  You will lose room memberships tied to the old id.",
      base::go::quote(id), kPrefixMin, kPrefixMax, id));
}

std::string random_prefix() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    unsigned char pick[2] = {};
    if (RAND_bytes(pick, 2) != 1) break;
    std::string prefix = fmt::format("{}_{}", kFirstWords[pick[0] % 20], kSecondWords[pick[1] % 20]);
    // Pairs run from 8 characters ("calm_fox") to 14 ("curious_harbor"); one outside the length
    // limits is dropped and another is drawn.
    if (check_prefix(prefix)) return prefix;
  }
  unsigned char bytes[6] = {};
  RAND_bytes(bytes, 6);
  std::string hex;
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return "agent" + hex.substr(0, 7);
}

}  // namespace tool::bot
