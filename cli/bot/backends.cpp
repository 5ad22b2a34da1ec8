/*
 * Finds out which backends this machine can run from PATH and the environment. detect_backends
 * builds the rows in order of preference, using look_path for the command-line tools, and
 * pick_best_backend takes the first available one. Nothing is cached, so a changed variable or a
 * new install shows at the next call.
 */
#include "cli/bot/backends.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "base/go_format.h"

namespace tool::bot {

std::expected<std::string, std::string> look_path(std::string_view program) {
  const auto not_found = [&] {
    return std::unexpected(fmt::format("exec: {}: executable file not found in $PATH", base::go::quote(program)));
  };
  if (program.empty()) return not_found();
  if (program.find('/') != std::string_view::npos) {
    if (::access(std::string(program).c_str(), X_OK) == 0) return std::string(program);
    return not_found();
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? std::string_view() : std::string_view(path);
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
    // then /bin. An unset PATH acts as a single empty entry.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(program);
    std::error_code error;
    // Directories can carry the execute bit too, so the file type is checked as well. The
    // error_code overload reports a path that cannot be examined as false instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return not_found();
}

std::vector<BackendCheck> detect_backends() {
  std::vector<BackendCheck> rows;
  const bool codex = look_path("codex").has_value();
  rows.push_back({"codex", codex, codex ? "codex CLI in PATH" : "codex CLI not found",
                  codex ? "" : "install with: npm install -g @openai/codex"});
  const bool claude = look_path("claude").has_value();
  rows.push_back({"claude", claude, claude ? "claude CLI in PATH" : "claude CLI not found",
                  claude ? "" : "install from https://claude.ai/download"});
  const char* key = std::getenv("OPENAI_API_KEY");
  // A variable that is set but empty counts as missing, which matches the -z test in the openai
  // script.
  const bool openai = key != nullptr && *key != '\0';
  rows.push_back({"openai", openai,
                  openai ? "OPENAI_API_KEY env var set (model defaults to gpt-4o)" : "OPENAI_API_KEY env var not set",
                  openai ? "" : "export it before starting the daemon"});
  rows.push_back({"plain", true, "always available — echoes a stub reply, useful for smoke testing the loop", ""});
  for (auto& row : rows) {
    if (!row.available) row.reason += " — " + row.hint;
  }
  return rows;
}

std::string pick_best_backend() {
  // Row order decides the winner. The plain row is last and marked available, so it is the answer
  // when the others are not.
  for (const auto& row : detect_backends()) {
    if (row.available) return row.name;
  }
  return "plain";
}

std::vector<std::string> programs_for_backend(std::string_view backend) {
  if (backend == "codex") return {"codex"};
  if (backend == "claude") return {"claude"};
  if (backend == "openai") return {"curl", "jq"};
  return {};
}

}  // namespace tool::bot
