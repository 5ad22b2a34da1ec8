/*
 * Turns handler.yaml into a Config and back. load_config() reads the keys it knows, then fills an
 * empty name, backend or prompt, and leaves the rules to validate(). save_config() writes the
 * whole file anew from the Config, so comments and unknown keys a user added are gone after a
 * save. Texts are written as JSON strings, which YAML reads as double-quoted ones.
 */
#include "cli/bot/agent_config.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/atomic_file.h"
#include "base/go_format.h"
#include "cli/bot/backends.h"
#include "cli/config/paths.h"
#include "cli/shell/policy_yaml.h"

namespace tool::bot {

namespace {

// load_config() puts this in for a missing or empty prompt, so an edit here reaches those agents
// on their next load; a file that has the prompt written out keeps its old wording.
constexpr std::string_view kDefaultPrompt =
    "You are helping draft a brief reply for a group chat participant whose display name is \"{my_name}\".\n\n"
    "The latest message from {sender} (via {via}) is:\n\n"
    "{content}\n\n"
    "Reply briefly and on-topic. If the message doesn't warrant a response or doesn't clearly address you, output "
    "exactly \"[SILENT]\" with nothing else. Do NOT repeat chat framing like \"[rm_xxx] ...\" in your reply — just "
    "the plain text you want posted.";

// Each line starts with "#", so YAML skips the block; a line added without it would be parsed as
// configuration.
constexpr std::string_view kHeader =
    "# kestrelon agent config — edit freely.\n"
    "#\n"
    "# Fields:\n"
    "#   my_name       display name in chat rooms (defaults to agent id)\n"
    "#   backend       codex | claude | openai | plain | custom | handler\n"
    "#   model         optional; pins backend model (e.g. gpt-5, claude-sonnet-4-6).\n"
    "#                 Empty means \"let the backend decide\". Overridable per call\n"
    "#                 with --model on ask / debug.\n"
    "#   always_reply  true = reply to every message; false = only @-mentions\n"
    "#                 (ignored when backend=handler — script does its own gating)\n"
    "#   prompt        optional; placeholder-expanded system prompt\n"
    "#                 {my_name} {sender} {via} {content} {room_id} {seq}\n"
    "#                 (ignored when backend=handler)\n"
    "#   backend_cmd   (only when backend=custom) bash body producing the\n"
    "#                 reply on stdout. $PROMPT and $MODEL are in the env.\n"
    "#   handler_path  (only when backend=handler) path to a script that\n"
    "#                 reads the message JSON on stdin and writes the reply\n"
    "#                 (or \"[SILENT]\") on stdout. Env: KRCHAT_ROOM_ID,\n"
    "#                 KRCHAT_USER_ID, KRCHAT_SESSION_ID, KRCHAT_HANDLER_LOG_DIR.\n"
    "#\n";

// validate() compares exactly, case included, and its message spells the names out again, so a new
// backend must be added in both places.
constexpr std::array<std::string_view, 7> kBackends = {"codex", "claude", "openai", "plain",
                                                       "custom", "handler", "kestrelon"};

// Double-quoted, so blanks, "#", ":" and line breaks read back exactly.
std::string yaml_text(std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD, where the library's default handler would throw. Other
  // non-ASCII text is written unescaped.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ConfigError parse_error(const std::filesystem::path& path, std::string_view reason) {
  return {ConfigError::Kind::parse, fmt::format("parse {}: {}", path.native(), reason)};
}

}  // namespace

std::string_view default_prompt() { return kDefaultPrompt; }
std::string_view config_header() { return kHeader; }

Config default_config(std::string_view agent_id, std::string_view backend) {
  return Config{.my_name = std::string(agent_id),
                .backend = backend.empty() ? pick_best_backend() : std::string(backend),
                .prompt = std::string(kDefaultPrompt)};
}

std::expected<Config, ConfigError> load_config(std::string_view agent_id) {
  const auto path = config::handler_yaml(agent_id);
  // The result has two layers: an error means the read failed, an empty optional means there is no
  // file, and each gets its own Kind.
  auto bytes = shell::read_policy_bytes(path);
  if (!bytes) return std::unexpected(ConfigError{ConfigError::Kind::read, bytes.error().message});
  if (!*bytes) {
    return std::unexpected(
        ConfigError{ConfigError::Kind::not_found, fmt::format("open {}: no such file or directory", path.native())});
  }
  Config config;
  try {
    const YAML::Node root = YAML::Load(**bytes);
    // An empty file, or one of comments alone, parses to null and yields the defaults.
    if (root.IsDefined() && !root.IsNull()) {
      if (!root.IsMap()) return std::unexpected(parse_error(path, "expected a mapping at the top"));
      // Text keys are matched against this table of pointers into `config`, so a new text field
      // needs a row here and a line in format_config(). Keys that match neither the table nor
      // `always_reply` are ignored.
      const std::array<std::pair<std::string_view, std::string*>, 6> texts = {{{"my_name", &config.my_name},
                                                                              {"backend", &config.backend},
                                                                              {"model", &config.model},
                                                                              {"prompt", &config.prompt},
                                                                              {"backend_cmd", &config.backend_cmd},
                                                                              {"handler_path", &config.handler_path}}};
      for (const auto& entry : root) {
        if (!entry.first.IsScalar()) continue;
        const std::string& key = entry.first.Scalar();
        const YAML::Node& value = entry.second;
        if (key == "always_reply") {
          // A value that is not a boolean throws here and comes back as a parse error through the
          // catch below. A null, as in `always_reply:`, keeps false.
          if (!value.IsNull()) config.always_reply = value.as<bool>();
          continue;
        }
        for (const auto& [name, target] : texts) {
          // `model:` with nothing after it is null and leaves the field as it was.
          if (key != name || value.IsNull()) continue;
          if (!value.IsScalar()) return std::unexpected(parse_error(path, fmt::format("{} must be a text", key)));
          *target = value.Scalar();
        }
      }
    }
  } catch (const YAML::Exception& error) {
    return std::unexpected(parse_error(path, error.what()));
  }
  // Filled after the loop, so a missing key, a null and `""` end up the same. Unlike
  // default_config(), an empty backend becomes "codex" here without a call to pick_best_backend().
  if (config.my_name.empty()) config.my_name = std::string(agent_id);
  if (config.backend.empty()) config.backend = "codex";
  if (config.prompt.empty()) config.prompt = std::string(kDefaultPrompt);
  return config;
}

// Empty optional texts are left out. They read back as empty, except the prompt, which
// load_config() replaces with the default.
std::string format_config(const Config& config) {
  std::string out(kHeader);
  out += '\n';
  out += fmt::format("my_name: {}\n", yaml_text(config.my_name));
  out += fmt::format("backend: {}\n", yaml_text(config.backend));
  if (!config.model.empty()) out += fmt::format("model: {}\n", yaml_text(config.model));
  out += fmt::format("always_reply: {}\n", config.always_reply ? "true" : "false");
  if (!config.prompt.empty()) out += fmt::format("prompt: {}\n", yaml_text(config.prompt));
  if (!config.backend_cmd.empty()) out += fmt::format("backend_cmd: {}\n", yaml_text(config.backend_cmd));
  if (!config.handler_path.empty()) out += fmt::format("handler_path: {}\n", yaml_text(config.handler_path));
  return out;
}

std::expected<void, ConfigError> save_config(std::string_view agent_id, const Config& config) {
  // The agent's folder must exist before the atomic write can place a file in it.
  if (auto made = config::ensure_agent_dir(agent_id); !made) {
    return std::unexpected(ConfigError{ConfigError::Kind::write, made.error().message});
  }
  auto written = base::write_file_atomic(config::handler_yaml(agent_id), format_config(config), 0600);
  if (!written) return std::unexpected(ConfigError{ConfigError::Kind::write, written.error().message});
  return {};
}

// A config from load_config() has its name filled from the agent id, so the first rule matters
// mainly for configs built in other ways. The model is not checked.
std::expected<void, std::string> validate(const Config& config) {
  if (config.my_name.empty()) return std::unexpected("my_name is required");
  if (std::ranges::find(kBackends, config.backend) == kBackends.end()) {
    return std::unexpected(fmt::format("backend must be codex|claude|openai|plain|custom|handler|kestrelon, got {}",
                                       base::go::quote(config.backend)));
  }
  if (config.backend == "custom" && config.backend_cmd.empty()) {
    return std::unexpected("backend=custom requires backend_cmd");
  }
  if (config.backend == "handler" && config.handler_path.empty()) {
    return std::unexpected("backend=handler requires handler_path");
  }
  return {};
}

}  // namespace tool::bot
