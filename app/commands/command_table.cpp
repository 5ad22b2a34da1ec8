/*
 * Gathers the entries of the table files into one table sorted by name, and defines the wrappers
 * that adjust an entry before it goes in. Each wrapper takes an entry by value and hands it back,
 * so they can be nested: the lane ones set a field, while in_url puts a check in front of the
 * body.
 */
#include "app/commands/command_table.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands/tables.h"
#include "base/log.h"

namespace app::commands {

namespace bind_detail {

std::string missing_state(std::string_view command, std::string_view error) {
  return fmt::format("command {} cannot run: {}", command, error);
}

std::string not_a_window(std::string_view command) {
  return fmt::format("command {} needs the calling window, but the calling web view is not a window's web view",
                     command);
}

}  // namespace bind_detail

CommandTable::CommandTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  // After the sort equal names are neighbours, so comparing adjacent pairs is enough.
  const auto twice = std::adjacent_find(entries_.begin(), entries_.end(),
                                        [](const Entry& a, const Entry& b) { return a.name == b.name; });
  // A slip in a table file; the commands.json test fails on it too.
  if (twice != entries_.end()) {
    base::log::error("kestrelon_app_lib::commands", "command table names a command twice",
                     {{"action", "command_table"}, {"command", twice->name}});
  }
}

const Entry* CommandTable::find(std::string_view name) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const Entry& entry, std::string_view key) { return entry.name < key; });
  // The search stops at the first name not below the one asked for; for an unknown name that is
  // its successor or the end, hence both tests.
  if (found == entries_.end() || found->name != name) return nullptr;
  return &*found;
}

// An entry has one lane, so if lane wrappers are nested the outermost wins.
Entry blocking(Entry entry) {
  entry.lane = Lane::blocking;
  return entry;
}

Entry own_thread(Entry entry) {
  entry.lane = Lane::own_thread;
  return entry;
}

Entry service_call(Entry entry) {
  entry.lane = Lane::service;
  return entry;
}

Entry in_url(std::initializer_list<std::string_view> keys, Entry entry) {
  // The body outlives the initializer list's array, so it keeps its own copies of the keys.
  std::vector<std::string> names(keys.begin(), keys.end());
  entry.body = [inner = std::move(entry.body), names = std::move(names)](platform::App& app,
                                                                          platform::Invocation& invocation) {
    // A byte payload or a non-object goes straight to the inner body, whose argument reader words
    // the error.
    if (const auto* args = std::get_if<platform::Json>(&invocation.payload); args != nullptr && args->is_object()) {
      for (const std::string& name : names) {
        const auto value = args->find(name);
        if (value == args->end() || !value->is_string()) continue;  // the argument reader's to answer
        const std::size_t size = value->get_ref<const std::string&>().size();
        // Counts UTF-8 bytes, not characters: 4096 bytes pass, while 1500 characters of three
        // bytes each make 4500 and are refused.
        if (size <= kMaxUrlValueBytes) continue;
        return platform::Answer(std::unexpected(platform::Json{
            {"kind", "network"},
            {"detail", fmt::format("the request is too long: `{}` is {} bytes, at most {} go into a URL", name, size,
                                   kMaxUrlValueBytes)}}));
      }
    }
    return inner(app, invocation);
  };
  return entry;
}

const CommandTable& app_commands() {
  // Built once, on the first call, and kept until the program exits, so pointers from find stay
  // valid while commands run.
  static const CommandTable table = [] {
    std::vector<Entry> all;
    for (auto part : {core_commands, store_commands, session_commands, chat_commands, threads_commands, agent_commands,
                      workspace_commands, agent_config_commands, credit_commands, topups_commands,
                      subscription_commands, wallet_commands, wallet_security_commands, shell_commands}) {
      for (Entry& entry : part()) all.push_back(std::move(entry));
    }
    return CommandTable(std::move(all));
  }();
  return table;
}

}  // namespace app::commands
