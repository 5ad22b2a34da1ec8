/*
 * Creates, lists, edits and removes local agents, each kept as a folder holding a handler.yaml.
 * The factories at the end describe the commands as data; the parser picks one and its run
 * function reads flags and words from the Invocation by name. Adding and editing share one path: a
 * config is built or loaded in memory, changed, validated and only then saved, so a rejected value
 * does not reach handler.yaml. Editing in $EDITOR is the exception, since the file is validated
 * after the editor has written it. Removal first waits for a running daemon to end, then deletes
 * the folder.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/go_format.h"
#include "cli/bot/agent_config.h"
#include "cli/bot/agent_id.h"
#include "cli/bot/backends.h"
#include "cli/bot/resolve_agent.h"
#include "cli/cmd/attached_program.h"
#include "cli/cmd/commands.h"
#include "cli/cmd/daemon_stop.h"
#include "cli/cmd/terminal_input.h"
#include "cli/config/paths.h"
#include "cli/runtime/daemon.h"
#include "base/trim.h"

namespace tool::cmd {

namespace {

std::string lower(std::string_view word) {
  std::string text(word);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A whole agent id (from this machine or another) gives back its prefix.
std::string strip_canonical_suffix(std::string_view word) {
  std::string text = lower(base::trim(word));
  // Cuts at the last hyphen only, so whatever precedes the suffix stays whole: if is_agent_id
  // accepts "chat_helper-1a2b3c4d", this leaves "chat_helper". Text that is not an agent id comes
  // back trimmed and in lower case.
  if (bot::is_agent_id(text)) text.erase(text.rfind('-'));
  return text;
}

// Settles the prefix from the positional word and --prefix, either of which may be missing. When
// both are given they must agree; when neither is, a random prefix is made and printed so the user
// learns it.
std::expected<std::string, CommandError> pick_prefix(const std::vector<std::string>& args, const std::string& flag) {
  const std::string positional = args.empty() ? std::string() : args.front();
  if (!positional.empty() && !flag.empty() && positional != flag) {
    // A whole id beside its own prefix is no conflict: "chat_helper-1a2b3c4d" with --prefix
    // chat_helper gives "chat_helper". The positional word is lowered before this comparison but
    // the flag is not, so the flag has to be in lower case here.
    if (strip_canonical_suffix(positional) == flag) return flag;
    return command_failure(fmt::format("conflicting prefix: positional {} vs --prefix {}", base::go::quote(positional),
                            base::go::quote(flag)));
  }
  if (!positional.empty() || !flag.empty()) return strip_canonical_suffix(positional.empty() ? flag : positional);
  std::string prefix = bot::random_prefix();
  fmt::print("  · no --prefix given; using random prefix: {}\n", prefix);
  return prefix;
}

// Names accepted when typed at the prompt. A value from --backend does not pass through this list;
// it is checked by bot::validate along with the rest of the config.
constexpr std::string_view kKnownBackends[] = {"codex", "claude", "openai", "plain", "custom", "handler", "kestrelon"};

// Shows the detected backends and reads one line, taken as the default when empty, as a row number
// when it is all digits, and as a backend name otherwise.
std::expected<std::string, CommandError> prompt_backend() {
  const auto rows = bot::detect_backends();
  fmt::print("\nAvailable backends:\n");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    fmt::print("  {}. [{}] {:<7} — {}\n", i + 1, rows[i].available ? "✓" : "✗", rows[i].name, rows[i].reason);
  }
  const std::string fallback = bot::pick_best_backend();
  fmt::print("\nPick a number (or backend name; default = {}): ", fallback);
  // The question ends without a newline, so it could stay in the buffer while the read below waits
  // for an answer.
  std::fflush(stdout);
  auto line = read_stdin_line();
  if (!line) return command_failure("read backend choice: " + line.error());
  // No line at all counts as an empty answer and so picks the default; only a read error fails.
  const std::string choice(base::trim(line->value_or("")));
  // Has to come before the digit test, because all_of is true for an empty string.
  if (choice.empty()) return fallback;
  if (std::ranges::all_of(choice, [](unsigned char c) { return std::isdigit(c) != 0; })) {
    // More than six digits are not converted, which keeps strtol far from overflow; -1 then fails
    // the range check. "3" gives 3 and "007" gives 7, while "1234567" is refused and quoted back
    // as typed.
    const long number = choice.size() > 6 ? -1 : std::strtol(choice.c_str(), nullptr, 10);
    if (number < 1 || number > static_cast<long>(rows.size())) {
      return command_failure(fmt::format("invalid choice {} (must be 1..{})", choice.size() > 6 ? choice : std::to_string(number),
                              rows.size()));
    }
    // Rows are shown from 1 but stored from 0, so answer 1 is rows[0]. An unavailable backend is
    // still returned, with a notice, because the agent can be created before its backend is set
    // up.
    const auto& row = rows[static_cast<std::size_t>(number - 1)];
    if (!row.available) {
      fmt::print("  ! {} is not available: {}\n    (creating anyway — fix the env before `kestrelon run`)\n", row.name,
                 row.reason);
    }
    return row.name;
  }
  // The match is exact, so "Codex" is refused where "codex" is accepted.
  if (std::ranges::find(kKnownBackends, choice) == std::end(kKnownBackends)) {
    return command_failure(fmt::format("unknown backend {}", base::go::quote(choice)));
  }
  return choice;
}

// Works out the id and the backend first, and creates the folder only once both are known, so a
// bad prefix, an existing agent or a failed prompt leaves the disk as it was.
Result run_byoa_add(const Invocation& invocation) {
  auto prefix = pick_prefix(invocation.args(), invocation.text("prefix"));
  if (!prefix) return std::unexpected(prefix.error());
  auto id = bot::derive_agent_id(*prefix);
  if (!id) return command_failure(std::move(id.error()));
  // This check comes before the backend question, so the user is not asked to choose for an agent
  // that will be refused.
  if (bot::agent_exists(*id) && !invocation.toggle("force")) {
    return command_failure(fmt::format("agent {} already exists; pass --force to overwrite handler.yaml", base::go::quote(*id)));
  }
  std::string backend = invocation.text("backend");
  if (backend.empty()) {
    // Without an interactive terminal nobody can answer a prompt, so scripts get the best detected
    // backend and a line saying which one it was.
    if (stdin_is_interactive()) {
      auto picked = prompt_backend();
      if (!picked) return std::unexpected(picked.error());
      backend = std::move(*picked);
    } else {
      backend = bot::pick_best_backend();
      fmt::print("  · auto-selected backend: {}\n", backend);
    }
  }
  if (auto made = config::ensure_agent_dir(*id); !made) return command_failure(made.error().message);
  // Starts from the defaults even with --force: settings in an earlier handler.yaml are neither
  // read nor merged.
  bot::Config agent = bot::default_config(*id, backend);
  agent.always_reply = invocation.toggle("always-reply");
  if (auto valid = bot::validate(agent); !valid) return command_failure(std::move(valid.error()));
  if (auto saved = bot::save_config(*id, agent); !saved) return command_failure(saved.error().message);
  fmt::print("  ✓ created agent {} (backend={})\n", base::go::quote(*id), agent.backend);
  fmt::print("    prefix: {}   (machine-bound suffix appended automatically)\n", *prefix);
  fmt::print("    config: {}  (edit freely)\n", config::handler_yaml(*id).native());
  if (agent.backend == "plain") {
    fmt::print("    note:   backend is 'plain' (echoes a stub). Install codex/claude\n");
    fmt::print("            or set OPENAI_API_KEY, then `kestrelon byoa edit {}`\n", *id);
  } else if (agent.backend == "custom" || agent.backend == "handler") {
    fmt::print("    note:   you must edit handler.yaml to fill in\n");
    fmt::print("            {} before starting the daemon\n", agent.backend == "custom" ? "backend_cmd" : "handler_path");
  }
  fmt::print("    next:   kestrelon room join <invite-code> --agent {}\n", *id);
  return {};
}

// Prints one line for each agent folder. A config that fails to load does not stop the listing;
// that agent appears without its backend details.
Result run_byoa_list(const Invocation&) {
  auto agents = config::list_agents();
  if (!agents) return command_failure(agents.error().message);
  if (agents->empty()) {
    fmt::print("(none) — create one with: kestrelon byoa add\n");
    return {};
  }
  for (const auto& id : *agents) {
    std::string line = id;
    if (auto agent = bot::load_config(id)) {
      line += fmt::format("  (backend={}, always_reply={})", agent->backend, agent->always_reply);
    }
    // Marks a folder whose name is not in the present agent id form.
    if (!bot::is_agent_id(id)) line += "  [LEGACY — re-add to use]";
    fmt::print("{}\n", line);
  }
  return {};
}

// Sets one field of the in-memory config from a key and its text. Only always_reply is parsed
// here; the other values are stored as given and judged by bot::validate after the last patch, so
// patches that depend on each other may come in any order.
std::expected<void, std::string> apply_patch(bot::Config& agent, const std::string& key, const std::string& value) {
  if (key == "my_name") {
    agent.my_name = value;
  } else if (key == "backend") {
    agent.backend = value;
  } else if (key == "model") {
    agent.model = value;
  } else if (key == "always_reply") {
    const std::string lowered = lower(value);
    if (lowered == "1" || lowered == "true" || lowered == "yes") {
      agent.always_reply = true;
    } else if (lowered == "0" || lowered == "false" || lowered == "no") {
      agent.always_reply = false;
    } else {
      return std::unexpected(fmt::format("expected true/false, got {}", base::go::quote(value)));
    }
  } else if (key == "prompt") {
    agent.prompt = value;
  } else if (key == "backend_cmd") {
    agent.backend_cmd = value;
  } else if (key == "handler_path") {
    agent.handler_path = value;
  } else {
    return std::unexpected("unknown key (allowed: my_name|backend|model|always_reply|prompt|backend_cmd|handler_path)");
  }
  return {};
}

// With --set the config is loaded, patched, validated and saved in one go; without it the user
// edits the file and the result is checked afterwards. A missing agent id is passed on as an empty
// string for resolve_agent to settle.
Result run_byoa_edit(const Invocation& invocation) {
  auto id = bot::resolve_agent(invocation.args().empty() ? std::string() : invocation.args().front());
  if (!id) return command_failure(std::move(id.error()));
  const auto& patches = invocation.items("set");
  if (!patches.empty()) {
    auto agent = bot::load_config(*id);
    if (!agent) return command_failure(agent.error().message);
    // Patches apply in the order given, so for a repeated key the last one wins. Any failure
    // returns before save_config, which means a bad third patch also discards the first two.
    for (const auto& patch : patches) {
      // Splits at the first '=' only, so "prompt=a=b" sets prompt to "a=b". "model=" is valid and
      // gives an empty value, while "=x" has no key and is refused.
      const auto equals = patch.find('=');
      if (equals == std::string::npos || equals == 0) {
        return command_failure(fmt::format("--set {}: expected key=value", base::go::quote(patch)));
      }
      const std::string key = patch.substr(0, equals);
      if (auto applied = apply_patch(*agent, key, patch.substr(equals + 1)); !applied) {
        return command_failure(fmt::format("--set {}: {}", key, applied.error()));
      }
    }
    if (auto valid = bot::validate(*agent); !valid) return command_failure("config invalid after patches: " + valid.error());
    if (auto saved = bot::save_config(*id, *agent); !saved) return command_failure(saved.error().message);
    fmt::print("  ✓ {} patched and saved ({} field(s)); restart with: kestrelon stop --agent {} && kestrelon run "
               "--agent {}\n",
               *id, patches.size(), *id, *id);
    return {};
  }
  const char* editor = std::getenv("EDITOR");
  // An EDITOR that is set but empty counts as unset.
  const std::string program = editor == nullptr || *editor == '\0' ? "vi" : editor;
  const auto path = config::handler_yaml(*id);
  if (auto edited = run_attached(program, {path.native()}); !edited) return command_failure(std::move(edited.error()));
  // Reads the file again because the editor changed it on disk. A failure from here on only makes
  // the command fail; the file stays as the user saved it.
  auto agent = bot::load_config(*id);
  if (!agent) return command_failure(agent.error().message);
  if (auto valid = bot::validate(*agent); !valid) {
    fmt::print(stderr, "warning: handler.yaml did not validate: {}\n", valid.error());
    return command_failure(std::move(valid.error()));
  }
  fmt::print("  ✓ {} validated; restart the daemon to pick up changes\n", *id);
  return {};
}

// A daemon left running would go on writing into the folder being deleted, bringing
// parts of it back. Its lock goes with the process, which a SIGKILL ends a moment later.
Result stop_running_daemon(const std::string& id) {
  // Nothing to stop counts as success, so the caller can go straight on to deleting.
  if (runtime::probe_daemon(id).state != runtime::DaemonState::running) return {};
  if (auto stopped = stop_daemon(id, {.no_pidfile = fmt::format("  · daemon of {} already stopped", id),
                                      .stopped = fmt::format("  ✓ stopped agent={}", id)});
      !stopped) {
    return stopped;
  }
  // Fifty polls with 100 ms sleeps wait about five seconds at most, and the loop ends at the first
  // probe that no longer finds the daemon running.
  constexpr int kPolls = 50;
  for (int i = 0; i < kPolls && runtime::probe_daemon(id).state == runtime::DaemonState::running; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The loop may have ended because its polls ran out, so one more probe decides. If the daemon
  // still runs, the error makes the caller return before it deletes anything.
  const auto probe = runtime::probe_daemon(id);
  if (probe.state != runtime::DaemonState::running) return {};
  return command_failure(
      fmt::format("daemon for agent {} is still running (pid={}); nothing removed", base::go::quote(id), probe.pid));
}

// Checks that the agent exists, asks for confirmation unless --force is given, stops the daemon
// and then deletes the folder. The order matters: an aborted confirmation leaves the daemon
// running, and a daemon that will not stop leaves the folder whole.
Result run_byoa_remove(const Invocation& invocation) {
  // There is a first word to take because the command declares ArgRule::exactly(1), which the
  // parser checks before the runner is called.
  const std::string& id = invocation.args().front();
  if (!bot::agent_exists(id)) return command_failure(fmt::format("agent {} doesn't exist", base::go::quote(id)));
  const auto dir = config::agent_dir(id);
  if (!invocation.toggle("force")) {
    fmt::print("this will delete {} and all sessions/logs inside.\ntype the agent id to confirm: ", dir.native());
    std::fflush(stdout);
    auto line = read_stdin_line();
    // A failed read or the end of input becomes an empty answer, which does not confirm a named
    // agent.
    std::string answer(base::trim(line ? line->value_or("") : std::string()));
    // Only the first word counts, so the id followed by a space and more text still confirms.
    // Without white space find_first_of gives npos and substr keeps the whole answer.
    answer = answer.substr(0, answer.find_first_of(base::kWhiteSpace));
    if (answer != id) return command_failure("aborted");
  }
  if (auto stopped = stop_running_daemon(id); !stopped) return stopped;
  std::error_code error;
  // This overload reports through `error` instead of throwing. Deletion goes entry by entry, so
  // after a failure part of the folder may already be gone.
  std::filesystem::remove_all(dir, error);
  if (error) return command_failure(fmt::format("remove {}: {}", dir.native(), error.message()));
  fmt::print("  ✓ removed {}\n", dir.native());
  return {};
}

// The flag names here must match the strings run_byoa_add asks for; a name that is not declared
// would read as empty or false without an error.
Command byoa_add_command() {
  return Command{
      .name = "add",
      .args_usage = "[prefix]",
      .short_help = "Create a new local agent and scaffold its config.",
      .long_help =
          "Create a new local agent and scaffold its config.\n\n"
          "Creates ~/.kestrelon/kr-chatroom/<agent-id>/ with a handler.yaml. The agent id is\n"
          "<prefix>-<hex8>, where hex8 is the first eight hexadecimal digits of the SHA-256 of\n"
          "\"<machine id>:<prefix>\". Give the prefix as a word or with --prefix, or leave it out\n"
          "for a random adjective_noun prefix; a whole agent id is accepted too and its prefix\n"
          "derived again.\n\n"
          "The backend is --backend when given; otherwise you are asked at an interactive\n"
          "terminal; otherwise the first installed backend is used, with plain as the fall-back.",
      .flags = {text_flag("prefix", "prefix to derive the agent id from (8-20 chars, [a-z0-9_.])"),
                text_flag("backend", "explicit backend (codex|claude|openai|plain|custom|handler); empty = auto-detect"),
                toggle_flag("always-reply", "reply to every message; default is only on @-mentions"),
                toggle_flag("force", "overwrite an existing agent's handler.yaml (preserves rooms/)")},
      .args = ArgRule::at_most(1),
      .run = run_byoa_add,
  };
}

// Takes any words and ignores them, as the runner does not look at its invocation.
Command byoa_list_command() {
  return Command{
      .name = "list",
      .short_help = "List all local agents configured on this machine.",
      .args = ArgRule::any(),
      .run = run_byoa_list,
  };
}

// "set" is a list flag, so each occurrence stays a separate key=value text, and a comma or space
// inside a value does not split it.
Command byoa_edit_command() {
  return Command{
      .name = "edit",
      .args_usage = "<agent-id>",
      .short_help = "Open the agent's handler.yaml in $EDITOR; validates on save.",
      .long_help =
          "Open the agent's handler.yaml in $EDITOR; validates on save.\n\n"
          "Without --set the file opens in $EDITOR (vi when unset) and is validated after you\n"
          "save. With --set key=value (repeatable) the keys are patched, validated and saved\n"
          "directly, without an editor; an unknown key fails.\n\n"
          "Examples:\n"
          "  kestrelon byoa edit my-bot-1a2b3c4d\n"
          "  kestrelon byoa edit my-bot-1a2b3c4d --set backend=claude --set always_reply=true",
      .flags = {text_list_flag("set",
                               "non-interactive patch: key=value (repeatable). Skips $EDITOR; validates and saves "
                               "directly.")},
      .args = ArgRule::at_most(1),
      .run = run_byoa_edit,
  };
}

// The alias leads to the same command: the parser records the path as "byoa remove" even when "rm"
// was typed.
Command byoa_remove_command() {
  return Command{
      .name = "remove",
      .aliases = {"rm"},
      .args_usage = "<agent-id>",
      .short_help = "Delete an agent's entire config directory. Does NOT leave rooms on the server.",
      .long_help =
          "Delete an agent's entire config directory. Does NOT leave rooms on the server.\n\n"
          "The agent's folder and everything under it are deleted; a running daemon of the agent\n"
          "is stopped first. The service still counts the agent as a member of its rooms: run\n"
          "`kestrelon room leave` first for a clean removal. --force skips the confirmation.",
      .flags = {toggle_flag("force", "skip the interactive confirmation")},
      .args = ArgRule::exactly(1),
      .run = run_byoa_remove,
  };
}

}  // namespace

// A group without a run function. ArgRule::none makes a mistyped subcommand an "unknown command"
// error, since a word that matches no subcommand is left as a positional word.
Command byoa_command() {
  return Command{
      .name = "byoa",
      .short_help = "Bring-Your-Own-Agent: create / list / edit / remove local agent personas.",
      .long_help =
          "Bring-Your-Own-Agent: create / list / edit / remove local agent personas.\n\n"
          "Each agent lives under ~/.kestrelon/kr-chatroom/<agent-id>/. The one file you edit is\n"
          "handler.yaml; rooms/, sessions/ and agent.log are managed by the daemon.",
      .args = ArgRule::none(),
      .subcommands = {byoa_add_command(), byoa_list_command(), byoa_edit_command(), byoa_remove_command()},
  };
}

}  // namespace tool::cmd
