// commands.json is the one list of the front end's commands; the C++ table must say
// exactly the same: names, kinds, owners, argument keys and types, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command_table.h"

namespace app::commands {
namespace {

// A missing file is first recorded as a failure; parsing the empty text then throws, so the test
// never goes on with an empty list.
nlohmann::json read_list() {
  std::ifstream in(std::string(KESTRELON_TEST_DATA) + "/../../commands.json");
  EXPECT_TRUE(in.good()) << "commands.json not found";
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// One line per command, so a difference shows as the lines that differ.
std::string describe(std::string_view name, std::string_view kind, int owner, const std::vector<ArgSpec>& args) {
  // For example, name "a", kind "sync", owner 2 and two arguments give "a sync owner 2 (x: string,
  // y: bool)". Argument order is part of the line, so swapped arguments count as a difference.
  std::string line = std::string(name) + " " + std::string(kind) + " owner " + std::to_string(owner) + " (";
  for (std::size_t i = 0; i < args.size(); ++i) {
    line += (i == 0 ? "" : ", ") + args[i].key + ": " + args[i].type;
  }
  return line + ")";
}

TEST(CommandsJson, TableMatchesTheListExactly) {
  const nlohmann::json list = read_list();
  std::map<std::string, std::string> expected;
  int sync = 0;
  for (const auto& command : list.at("commands")) {
    std::vector<ArgSpec> args;
    for (const auto& arg : command.at("args")) args.push_back({arg.at("key"), arg.at("type")});
    const std::string name = command.at("name");
    const std::string kind = command.at("kind");
    sync += kind == "sync";
    // emplace refuses a key that is already there, so a repeated name fails here instead of
    // vanishing in the map.
    EXPECT_TRUE(expected.emplace(name, describe(name, kind, command.at("owner"), args)).second) << name << " twice";
  }
  // The totals are pinned as well: a command added to both the list and the table still fails
  // until these numbers are updated.
  EXPECT_EQ(expected.size(), 157u);
  EXPECT_EQ(sync, 48);

  std::map<std::string, std::string> actual;
  for (const Entry& entry : app_commands().entries()) {
    const auto line = describe(entry.name, entry.kind == Kind::sync ? "sync" : "async",
                               static_cast<int>(entry.owner), entry.args);
    EXPECT_TRUE(actual.emplace(std::string(entry.name), line).second) << entry.name << " twice in the table";
  }
  // This pass finds commands that are missing or described differently; the next one finds those
  // only the table has. Both use EXPECT, so one run reports all differences.
  for (const auto& [name, line] : expected) {
    const auto found = actual.find(name);
    EXPECT_TRUE(found != actual.end()) << "missing from the table: " << line;
    if (found != actual.end()) {
      EXPECT_EQ(found->second, line);
    }
  }
  for (const auto& [name, line] : actual) {
    EXPECT_TRUE(expected.contains(name)) << "not in commands.json: " << line;
  }
}

}  // namespace
}  // namespace app::commands
