/*
 * Edits and shows the two policy files, one for file paths and one for command rules. Each handler
 * passes a file location from config and at most one argument to a shell:: function, then turns
 * the outcome into a printed line or a CommandError. The two add handlers check their text before
 * the policy file is touched. The handlers keep no state between them, and the command tree at the
 * end binds them to their names, flags and argument counts.
 */
#include <fmt/format.h>

#include "base/control_text.h"
#include "base/go_format.h"
#include "cli/cmd/commands.h"
#include "cli/config/paths.h"
#include "cli/shell/exec_gate/exec_policy_file.h"
#include "cli/shell/file_gate/file_policy_file.h"
#include "cli/shell/file_gate/protected_paths.h"

namespace tool::cmd {

namespace {

// Appended by the two add handlers when an entry was really added, and left out when nothing
// changed.
constexpr std::string_view kHotReload = "    (hot-reloads into the running daemon on the next frame)\n";

// Carries the policy file's own message over unchanged, so the handlers below add no prefix to it.
Result failed(const shell::PolicyFileError& error) { return std::unexpected(CommandError{error.message}); }

// An entry that got into a file some other way is shown with its control characters
// escaped, so it can neither drive the terminal nor pass for two lines.
void print_list(std::string_view label, const std::vector<std::string>& items) {
  // An empty list still prints its label with (none), so that it can be told apart from a list
  // that was not shown.
  if (items.empty()) {
    fmt::print("  {}: (none)\n", label);
    return;
  }
  fmt::print("  {}:\n", label);
  for (const auto& item : items) fmt::print("    - {}\n", base::control_text::escape(item));
}

// What is added must survive the line-based file and the terminal that lists it.
Result check_entry(std::string_view what, std::string_view text) {
  // Converts the plain string error into a CommandError, which lets callers return the result as
  // it is.
  auto checked = base::control_text::check_entry(what, text);
  if (!checked) return std::unexpected(CommandError{std::move(checked.error())});
  return {};
}

// Adds one path to the read list, the write list or both. The protected paths of the current user
// go along with the request, so a refusal comes back as an error from add_file_path and is
// reported through failed().
Result file_add(const Invocation& invocation) {
  bool read = invocation.toggle("read");
  bool write = invocation.toggle("write");
  // Giving neither flag means both: no flags yields read and write, while --read alone leaves
  // write false. Without this line a plain add would ask for no list at all.
  if (!read && !write) read = write = true;
  const std::string_view label = read && write ? "read_allow + write_allow" : read ? "read_allow" : "write_allow";
  // This has to come before add_file_path, because text that fails the check must not get into the
  // file.
  if (auto checked = check_entry("a path", invocation.args().at(0)); !checked) return checked;
  auto added = shell::add_file_path(config::file_policy_file(), invocation.args().at(0), read, write,
                                    shell::ProtectedPaths::for_this_user());
  if (!added) return failed(added.error());
  // A path that is already present counts as success with a different message. Both messages print
  // added->resolved, the form the call returned, which need not be spelled like the argument.
  if (added->changed) {
    fmt::print("  ✓ added {} to {}\n{}", added->resolved, label, kHotReload);
  } else {
    fmt::print("  • {} already in {} (no change)\n", added->resolved, label);
  }
  return {};
}

// Takes a path out of both lists in one call, so there are no read or write flags to consult. The
// argument does not go through check_entry, so nothing here turns away an entry that file_add
// would have refused.
Result file_remove(const Invocation& invocation) {
  auto removed = shell::remove_file_path(config::file_policy_file(), invocation.args().at(0));
  if (!removed) return failed(removed.error());
  // The outer expected was tested above; the bool inside it says whether anything was removed.
  // False is still a success, so removing the same path twice does not fail.
  fmt::print("{}", *removed ? "  ✓ removed from read_allow + write_allow\n"
                            : "  • path was not present in either list (no change)\n");
  return {};
}

// Loads the file once and prints both lists from that one copy, so they belong to the same state
// of the file.
Result file_list(const Invocation&) {
  auto data = shell::load_file_policy_file(config::file_policy_file());
  if (!data) return failed(data.error());
  print_list("read_allow", data->read_allow);
  print_list("write_allow", data->write_allow);
  return {};
}

Result exec_add(const Invocation& invocation) {
  const std::string& rule = invocation.args().at(0);
  if (auto checked = check_entry("a command rule", rule); !checked) return checked;
  auto added = shell::add_exec_rule(config::exec_policy_file(), rule);
  if (!added) return failed(added.error());
  // Here *added is the answer and added is the error state: dropping the star would report every
  // successful call as a new rule, even for one already present.
  if (*added) {
    // Quoting shows where the rule begins and ends, which matters for a rule made of several
    // words.
    fmt::print("  ✓ added {} to exec allow\n{}", base::go::quote(rule), kHotReload);
  } else {
    fmt::print("  • {} already in allow (no change)\n", base::go::quote(rule));
  }
  return {};
}

// Needs the rule as it was stored, since the command promises an exact match. An absent rule is
// reported as no change and not as an error.
Result exec_remove(const Invocation& invocation) {
  const std::string& rule = invocation.args().at(0);
  auto removed = shell::remove_exec_rule(config::exec_policy_file(), rule);
  if (!removed) return failed(removed.error());
  if (*removed) {
    fmt::print("  ✓ removed {} from exec allow\n", base::go::quote(rule));
  } else {
    fmt::print("  • {} was not in the allow list (no change)\n", base::go::quote(rule));
  }
  return {};
}

// Shows deny as well as allow, although the add and remove commands here work on allow alone.
Result exec_list(const Invocation&) {
  auto data = shell::load_exec_policy_file(config::exec_policy_file());
  if (!data) return failed(data.error());
  print_list("allow", data->allow);
  print_list("deny", data->deny);
  return {};
}

// Builds a subcommand that has no children of its own. Flags and aliases come last with empty
// defaults, so a caller that wants an alias but no flags must pass {} for the flags first, as both
// remove commands do to get "rm".
Command leaf(std::string name, std::string args_usage, std::string short_help, ArgRule args, Runner run,
             std::vector<Flag> flags = {}, std::vector<std::string> aliases = {}) {
  return Command{.name = std::move(name),
                 .aliases = std::move(aliases),
                 .args_usage = std::move(args_usage),
                 .short_help = std::move(short_help),
                 .flags = std::move(flags),
                 .args = args,
                 .run = std::move(run)};
}

// The group takes no arguments and has no runner; the work is in its leaves. The exactly(1) rule
// on add and remove is what lets their handlers read args().at(0) without testing the count.
Command policy_file_command() {
  return Command{
      .name = "file",
      .short_help = "Manage the agent-shell file-transfer allow-list (file-policy.toml).",
      .args = ArgRule::none(),
      .subcommands =
          {leaf("add", "<path>", "Allow a path for file read/write (default: both --read --write).",
                ArgRule::exactly(1), file_add,
                {toggle_flag("read", "allow reads of this path"), toggle_flag("write", "allow writes of this path")}),
           leaf("remove", "<path>", "Remove a path from both the read and write allow-lists.", ArgRule::exactly(1),
                file_remove, {}, {"rm"}),
           leaf("list", "", "Show the current read_allow + write_allow lists.", ArgRule::any(), file_list)},
  };
}

// Laid out like the file group, with the same "rm" alias. A rule holding spaces must reach the
// command as a single argument, since exactly(1) does not accept its words separately.
Command policy_exec_command() {
  return Command{
      .name = "exec",
      .short_help = "Manage the agent-shell exec allow-list (exec-policy.toml).",
      .args = ArgRule::none(),
      .subcommands = {leaf("add", "<rule>",
                           "Append a command allow rule (a command's leading words; wrap in /…/ for regex).",
                           ArgRule::exactly(1), exec_add),
                      leaf("remove", "<rule>", "Remove a command allow rule (exact match).", ArgRule::exactly(1),
                           exec_remove, {}, {"rm"}),
                      leaf("list", "", "Show the current exec allow + deny lists.", ArgRule::any(), exec_list)},
  };
}

}  // namespace

Command policy_command() {
  return Command{
      .name = "policy",
      .short_help = "Self-manage the agent-shell's file/exec policy (hot-reloads into the running daemon).",
      .long_help =
          "Self-manage the agent-shell's file/exec policy (hot-reloads into the running daemon).\n\n"
          "Two files in the policy folder:\n"
          "  exec-policy.toml  allow and deny rules for commands\n"
          "  file-policy.toml  read_allow and write_allow path globs\n\n"
          "A running daemon checks the file's modification time on every frame, so a change\n"
          "applies on its next frame without a restart: the agent itself can run a policy\n"
          "command and retry a denied operation at once.\n\n"
          "  policy file add <path> [--read] [--write]\n"
          "  policy file remove <path>\n"
          "  policy file list\n"
          "  policy exec add <rule>\n"
          "  policy exec remove <rule>\n"
          "  policy exec list\n\n"
          "Built-in protected paths cannot be allow-listed.",
      .args = ArgRule::none(),
      .subcommands = {policy_file_command(), policy_exec_command()},
  };
}

}  // namespace tool::cmd
