// handler.yaml and agent ids: load defaults, the saved layout, validation, the id rule
// and the machine id's fallback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/bot/agent_config.h"
#include "cli/bot/agent_id.h"
#include "cli/bot/resolve_agent.h"
#include "cli/config/paths.h"
#include "cli/scratch.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture, so agents written by one test are not there for the next.
class AgentFiles : public ::testing::Test {
 protected:
  ScratchDir home;
  // Declared after `home` because its initialiser reads home.path(): members are built in
  // declaration order, so swapping the two would use a ScratchDir that does not exist yet.
  ScopedEnv env{{"KRCHATROOM_HOME", (home.path() / "state").native()}, {"HOME", home.path().native()}};

  // Writes handler.yaml by hand instead of through save_config, so a test can plant broken text or
  // an id that the id rule refuses. The agent's folder has to exist before the file can be
  // written.
  void write_yaml(const std::string& id, const std::string& text) {
    fs::create_directories(config::agent_dir(id));
    write_file(config::handler_yaml(id), text);
  }
};

TEST_F(AgentFiles, EmptyFileLoadsDefaultsAndValidates) {
  write_yaml("alpha_bot-0a1b2c3d", "");
  auto agent = bot::load_config("alpha_bot-0a1b2c3d");
  ASSERT_TRUE(agent) << agent.error().message;
  EXPECT_EQ(agent->backend, "codex");
  // With no my_name key the agent id stands in for the name, which is why an empty file still
  // passes the "my_name is required" rule.
  EXPECT_EQ(agent->my_name, "alpha_bot-0a1b2c3d");
  EXPECT_EQ(agent->prompt, bot::default_prompt());
  EXPECT_TRUE(bot::validate(*agent));
}

TEST_F(AgentFiles, LoadErrorsAreToldApart) {
  auto missing = bot::load_config("nobody_here-00000000");
  ASSERT_FALSE(missing);
  // The kind is what lets a caller tell an absent agent from a damaged one without reading the
  // message text.
  EXPECT_EQ(missing.error().kind, bot::ConfigError::Kind::not_found);
  write_yaml("broken_bot-00000000", "backend: [unclosed\n");
  auto broken = bot::load_config("broken_bot-00000000");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("parse " + config::handler_yaml("broken_bot-00000000").native()))
      << broken.error().message;
  // This is well-formed YAML, but its top level is a list instead of a map of keys, so parsing
  // alone is not enough to accept a file.
  write_yaml("listy_bot-00000000", "- a\n- b\n");
  EXPECT_FALSE(bot::load_config("listy_bot-00000000"));
}

TEST_F(AgentFiles, SaveWritesHeaderKeysInOrderAndReadsBack) {
  // The values are chosen to break careless quoting: inner double quotes, a dollar sign and " #",
  // which starts a comment in an unquoted YAML value. The prompt adds leading blanks, an empty
  // line and a line that begins with a hash.
  bot::Config agent{.my_name = "owl_bot", .backend = "custom", .backend_cmd = "echo \"$PROMPT\" # not a comment"};
  agent.prompt = "  leading blanks: {content}\n\n# and a hash";
  ASSERT_TRUE(bot::save_config("owl_bot12-00000000", agent));
  const std::string text = read_file(config::handler_yaml("owl_bot12-00000000"));
  ASSERT_TRUE(text.starts_with(std::string(bot::config_header()) + "\n"));
  // The extra 1 skips the newline after the header; the ASSERT above guarantees that both are
  // there.
  const std::string body = text.substr(bot::config_header().size() + 1);
  EXPECT_TRUE(body.starts_with("my_name: \"owl_bot\"\nbackend: \"custom\"\nalways_reply: false\nprompt: ")) << body;
  // Fields left unset are omitted from the file, not written as empty strings.
  EXPECT_EQ(body.find("model:"), std::string::npos);
  EXPECT_EQ(body.find("handler_path:"), std::string::npos);
  auto reread = bot::load_config("owl_bot12-00000000");
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->prompt, agent.prompt);
  EXPECT_EQ(reread->backend_cmd, agent.backend_cmd);
  struct stat info {};
  ASSERT_EQ(::stat(config::handler_yaml("owl_bot12-00000000").c_str(), &info), 0);
  // The mask drops the file-type bits and keeps the permissions: the file is readable and writable
  // by its owner alone, and the folder below adds the execute bit its owner needs to enter it.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  ASSERT_EQ(::stat(config::agent_dir("owl_bot12-00000000").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
}

TEST(AgentConfigValidate, FirstBrokenRuleIsReported) {
  // Each row breaks a single rule, so the expected text pins that rule. The "Claude" row also
  // shows that backend names are matched with their case.
  const struct {
    bot::Config config;
    const char* error;
  } cases[] = {
      {{.my_name = "", .backend = "codex"}, "my_name is required"},
      {{.my_name = "a", .backend = "Claude"},
       "backend must be codex|claude|openai|plain|custom|handler|kestrelon, got \"Claude\""},
      {{.my_name = "a", .backend = "custom"}, "backend=custom requires backend_cmd"},
      {{.my_name = "a", .backend = "handler"}, "backend=handler requires handler_path"},
  };
  for (const auto& test : cases) {
    auto valid = bot::validate(test.config);
    ASSERT_FALSE(valid) << test.error;
    EXPECT_EQ(valid.error(), test.error);
  }
  EXPECT_TRUE(bot::validate({.my_name = "a", .backend = "kestrelon"}));
}

// Blanks and case are normalised before the id is derived, so both spellings agree on machine-a.
// With the prefix equal, only the machine name can make `other` differ.
TEST(AgentId, DerivedFromTrimmedLowerPrefixAndTheMachine) {
  auto one = bot::derive_agent_id_for("  Curious_Otter ", "machine-a");
  auto same = bot::derive_agent_id_for("curious_otter", "machine-a");
  auto other = bot::derive_agent_id_for("curious_otter", "machine-b");
  ASSERT_TRUE(one && same && other);
  EXPECT_EQ(*one, *same);
  EXPECT_NE(*one, *other);
  EXPECT_TRUE(one->starts_with("curious_otter-"));
  EXPECT_TRUE(bot::validate_agent_id(*one));
}

TEST(AgentId, BadPrefixesAndIds) {
  // "short_7" has 7 characters, one below the minimum. "has-hyphen" has 10 and passes the length
  // rule, so it reaches the character rule.
  EXPECT_EQ(bot::derive_agent_id_for("short_7", "m").error(), "prefix \"short_7\" must be 8-20 chars (got 7)");
  EXPECT_EQ(bot::derive_agent_id_for("has-hyphen", "m").error(),
            "prefix \"has-hyphen\" may only contain lowercase letters, digits, '_' and '.'");
  // In order: no suffix, seven hex digits instead of eight, upper-case hex, path characters in the
  // prefix, and an underscore where the separating hyphen belongs.
  for (const char* id : {"alpha", "alpha_bot-1234567", "alpha_bot-ABCDEF12", "../etc/x-00000000", "alpha_bot_00000000"}) {
    auto valid = bot::validate_agent_id(id);
    ASSERT_FALSE(valid) << id;
    EXPECT_TRUE(valid.error().starts_with("agent id \"")) << valid.error();
    // The message carries the full removal command, so an agent whose id no longer passes can
    // still be cleared away.
    EXPECT_NE(valid.error().find("kestrelon byoa remove " + std::string(id) + " --force"), std::string::npos);
  }
  // The value differs from run to run, so it is held to the same rule as a typed prefix and
  // printed if a draw fails.
  const std::string random = bot::random_prefix();
  EXPECT_NE(random.find('_'), std::string::npos);
  EXPECT_TRUE(bot::derive_agent_id_for(random, "m")) << random;
}

TEST(MachineId, FallsBackToAPersistedRandomIdThatStays) {
  ScratchDir home;
  // The first two sources name paths that the test never creates, which leaves the persisted file
  // as the only way to an id. Its parent folder is not created here either, so the call has to
  // make it.
  const bot::MachineIdSources sources{.etc_machine_id = (home.path() / "absent").native(),
                                      .ioreg_program = (home.path() / "no-ioreg").native(),
                                      .persisted = home.path() / ".kestrelon" / ".machine-id"};
  auto first = bot::compute_machine_id(sources);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size(), 32u);
  // The file ends in a newline that the id does not have, so the second call must strip it to
  // return the same 32 characters.
  EXPECT_EQ(read_file(*sources.persisted), *first + "\n");
  EXPECT_EQ(*bot::compute_machine_id(sources), *first);
  // With no `persisted` path there is nowhere to keep a random id, and the call fails instead of
  // returning one that would change next time.
  EXPECT_FALSE(bot::compute_machine_id({.etc_machine_id = "/nonexistent", .ioreg_program = "/nonexistent"}));
}

TEST(MachineId, PlatformUuidFromIoregOutput) {
  ScratchDir home;
  const fs::path shim = home.path() / "ioreg";
  // The serial number is printed first so that taking the first quoted value would give "X". The
  // right answer is picked by key and returned without its quotes.
  write_file(shim, "#!/bin/sh\necho '  \"IOPlatformSerialNumber\" = \"X\"'\necho '  \"IOPlatformUUID\" = \"AB-CD\"'\n");
  // The shim is started as a program, so it needs the execute bit.
  fs::permissions(shim, fs::perms::owner_all);
  auto id = bot::compute_machine_id({.etc_machine_id = "/nonexistent", .ioreg_program = shim.native()});
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "AB-CD");
}

TEST_F(AgentFiles, ResolvingTheAgent) {
  // The order matters: this must run before the folders below exist, because the same empty name
  // then gives the "multiple agents" error.
  EXPECT_EQ(bot::resolve_agent("").error(), "no local agents yet; create one: kestrelon byoa add");
  write_yaml("alpha", "");
  write_yaml("bravo", "");
  EXPECT_EQ(bot::resolve_agent("").error(), "multiple agents exist ([alpha bravo]); pass --agent <name>");
  EXPECT_EQ(bot::resolve_agent("ghost").error(),
            "agent \"ghost\" not found; create it with: kestrelon byoa add --prefix ghost");
  // "alpha" has no machine suffix. The raw form finds it anyway, while resolve_agent applies the
  // id rule as well and refuses it.
  EXPECT_EQ(bot::resolve_agent_raw("alpha").value(), "alpha");
  EXPECT_TRUE(bot::resolve_agent("alpha").error().starts_with("agent id \"alpha\" does not match"));
  EXPECT_FALSE(bot::agent_exists(".."));
  // As a path this leads to bravo's folder, which exists, so the refusal has to come from the name
  // itself and not from a missing file.
  EXPECT_FALSE(bot::agent_exists("alpha/../bravo"));
}

}  // namespace
}  // namespace tool::testing
