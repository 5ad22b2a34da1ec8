// A local bot agent's configuration: handler.yaml in the agent's folder, the one file
// the user edits. Saving writes a fixed comment header, then the keys in a fixed order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tool::bot {

struct Config {
  std::string my_name;  // the bot's name in rooms; "@" + this is its mention key
  std::string backend;  // codex, claude, openai, plain, custom, handler, kestrelon
  std::string model;    // empty: the backend decides
  bool always_reply = false;
  std::string prompt;  // template with {my_name} {sender} {via} {content} {room_id} {seq}
  std::string backend_cmd;   // bash body of the custom backend
  std::string handler_path;  // program of the handler backend
};

struct ConfigError {
  enum class Kind { not_found, read, parse, write };
  Kind kind;
  std::string message;
};

std::string_view default_prompt();
std::string_view config_header();

// `my_name` the agent id, the given backend (the best detected one when empty) and the
// default prompt.
Config default_config(std::string_view agent_id, std::string_view backend);

// Reads handler.yaml and fills the load defaults (my_name, backend "codex", prompt);
// does not validate. A missing file is Kind::not_found.
std::expected<Config, ConfigError> load_config(std::string_view agent_id);

// Header and YAML, replacing the file atomically, owner-only, in the agent's folders.
std::expected<void, ConfigError> save_config(std::string_view agent_id, const Config& config);

// The YAML text save_config writes (header included).
std::string format_config(const Config& config);

// The first failed rule's message.
std::expected<void, std::string> validate(const Config& config);

}  // namespace tool::bot
