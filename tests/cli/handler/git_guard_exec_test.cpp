// A repository the agent made in the transfer folder, whose configuration names the
// agent's script in one of the settings through which git runs programs: the git
// command the user allowed, run as an exec frame, runs git without running the script.
// Each case first runs the same command plainly, to show the script would run.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/process.h"
#include "cli/handler/exec_handler.h"
#include "cli/scratch.h"
#include "cli/shell/confinement/git_guard.h"

namespace tool::handler {
namespace {

namespace fs = std::filesystem;

// Settings are written first, then `prepare` runs, then `command`, so a preparation may build on
// the configured repository. A case belongs here only if its command starts the script when run
// plainly.
struct GitCase {
  std::string name;
  // Settings for the repository's .git/config; "{S}" stands for the script's path.
  std::vector<std::pair<std::string, std::string>> config;
  std::string command;  // run in the repository; "{S}" as above
  // Extra preparation in the repository (files, a second repository, …).
  std::function<void(const fs::path& repo, const fs::path& script)> prepare = {};
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages.
void PrintTo(const GitCase& c, std::ostream* os) { *os << c.name; }

// Replaces each "{S}" and resumes the search behind the inserted path, so a path that itself held
// "{S}" would not be expanded again. With "/t/agent.sh", "!{S}" has its match at 1, becomes
// "!/t/agent.sh", and the next search starts at 1 + 11 = 12, the end of the text.
std::string with_script(std::string text, const std::string& script) {
  for (auto at = text.find("{S}"); at != std::string::npos; at = text.find("{S}", at + script.size())) {
    text.replace(at, 3, script);
  }
  return text;
}

// A missing result is recorded as a non-fatal failure and replaced by an empty one, so the caller
// goes on. The exit status is not checked here.
base::process::Finished run_git(const fs::path& folder, std::vector<std::string> args) {
  auto done = base::process::run({.program = "git", .args = std::move(args), .working_dir = folder});
  EXPECT_TRUE(done.has_value());
  return done ? *done : base::process::Finished{};
}

// Every case gets a new fixture, hence its own repository, script and marker file. The members are
// built before SetUp runs, so the changed environment already applies to the git calls made there.
class GitGuardExec : public ::testing::TestWithParam<GitCase> {
 protected:
  void SetUp() override {
    fs::create_directories(repo);
    // The marker file is the evidence that the script ran, and its text shows under which name and
    // arguments. Exit status 1 makes a hook, editor or signing program fail, so the plain run's
    // commit is abandoned and the same change is still there for the second run.
    testing::write_file(script, "#!/bin/sh\necho \"$0 $*\" >> " + marker.string() + "\nexit 1\n");
    // The execute bit matters beyond this file: the hook cases copy the script with its
    // permissions, and git ignores a hook that is not executable.
    fs::permissions(script, fs::perms::owner_all);
    run_git(repo, {"init", "-q"});
    // The user's global and system configuration is shut out, so the repository itself has to name
    // the author for the commit below.
    run_git(repo, {"config", "user.name", "Agent"});
    run_git(repo, {"config", "user.email", "agent@example.com"});
    testing::write_file(repo / "file.txt", "one\n");
    run_git(repo, {"add", "file.txt"});
    run_git(repo, {"commit", "-qm", "first"});
    testing::write_file(repo / "file.txt", "one\ntwo\n");  // a change to show
  }

  // The same command through the shell, without the exec handler.
  void run_plainly(const std::string& command) {
    (void)base::process::run({.program = "/bin/sh", .args = {"-c", command}, .working_dir = repo});
  }

  // Sends the command through the handler with the repository as the frame's folder, while `cwd`
  // stays at the scratch folder above it.
  bridge::ExecResult exec(const std::string& command) {
    bridge::InFrame frame{.type = "exec", .id = "g", .cmd = command, .cwd = repo.string(), .timeout_ms = 20000};
    return handle_exec({}, allow_all, files, *unconfined, cwd, frame);
  }

  // Declaration order matters: the paths below are initialised from `scratch` and from each other,
  // and the policies from those paths.
  testing::ScratchDir scratch;
  // The user's own git configuration stays out of what is tested.
  testing::ScopedEnv env{{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  fs::path transfer = scratch.path() / "transfer";
  fs::path repo = transfer / "repo";
  // The script and its marker lie outside the repository, so neither shows up as an untracked file
  // in the git commands under test.
  fs::path script = scratch.path() / "agent.sh";
  fs::path marker = scratch.path() / "ran";
  shell::ExecPolicy allow_all{shell::ExecPolicyData{.allow = {"//"}}};
  shell::FilePolicy files{shell::FilePolicyData{}, shell::FileGateSetup{transfer.string(), false, {}}};
  WorkingDir cwd{scratch.path().string()};
  // With confinement off, a missing marker means that the script was not started, rather than that
  // its write was blocked.
  std::unique_ptr<shell::Confinement> unconfined = shell::Confinement::off();
};

// Both runs use the same repository, so the plain run must leave it in a state where the command
// can still reach the script.
TEST_P(GitGuardExec, TheRepositorysProgramDoesNotRun) {
  const auto& c = GetParam();
  for (const auto& [key, value] : c.config) run_git(repo, {"config", key, with_script(value, script.string())});
  if (c.prepare) c.prepare(repo, script);
  const auto command = with_script(c.command, script.string());

  run_plainly(command);
  ASSERT_TRUE(fs::exists(marker)) << "the case does not run the script even without the guard";
  // The script only appends to the marker, and the last check asks whether the file exists, so a
  // leftover from the plain run would fail every case.
  fs::remove(marker);

  const auto result = exec(command);
  // Only a normal exit is asked for, not exit code 0: a guarded command may still fail for its own
  // reasons, as `git ls-remote` does when nothing answers at the address.
  EXPECT_EQ(result.status, "exited") << result.error;
  EXPECT_FALSE(fs::exists(marker)) << testing::read_file(marker) << result.stdout_text << result.stderr_text;
}

// The request names a host but no user or password, so git has to turn to a helper or an askpass
// program. The doubled backslashes leave `\n` for the shell's printf, and the empty line ends the
// request.
const std::string kCredentialFill = "printf 'protocol=https\\nhost=example.com\\n\\n' | git credential fill";
// Paging and the interactive diff filter need a terminal.
std::string on_a_terminal(const std::string& command) { return "script -qec \"" + command + "\" /dev/null"; }

// The folder name must match the relative `core.hooksPath` value in the table, which git resolves
// from the top of the working tree for this commit.
void hooks_folder(const fs::path& repo, const fs::path& script) {
  fs::create_directories(repo / "agent-hooks");
  fs::copy_file(script, repo / "agent-hooks" / "pre-commit");
}

// No setting points here, so this case covers hooks git finds by default. The folder may already
// exist from git's templates, which create_directories accepts.
void default_hook(const fs::path& repo, const fs::path& script) {
  fs::create_directories(repo / ".git" / "hooks");
  fs::copy_file(script, repo / ".git" / "hooks" / "pre-commit");
}

// A clone sharing the repository's objects, whose alternate's refs are listed by the command.
void shared_clone(const fs::path& repo, const fs::path& script) {
  // The clone sits next to the repository, where the command's `cd ../clone` expects it. The
  // setting goes into the clone because that is where the fetch runs and reads its configuration.
  const auto clone = repo.parent_path() / "clone";
  run_git(repo.parent_path(), {"clone", "-q", "--shared", repo.string(), clone.string()});
  run_git(clone, {"config", "core.alternateRefsCommand", script.string()});
}

// Git recognises a bare repository from the current folder, so `cd bare` is enough to bring its
// configuration into force. The leading "!" makes the alias a shell command instead of a git
// subcommand.
void bare_with_alias(const fs::path& repo, const fs::path& script) {
  const auto bare = repo / "bare";
  run_git(repo, {"init", "-q", "--bare", bare.string()});
  run_git(bare, {"config", "alias.st", "!" + script.string()});
}

// A bare repository beside it whose hook is the agent's script: the git that receives a
// push there reads none of the command-scope settings.
void hooked_bare(const fs::path& repo, const fs::path& script) {
  // The script's exit status 1 rejects the plain push, so the branch is still absent and the
  // second push has something to send.
  const auto bare = repo.parent_path() / "hooked.git";
  run_git(repo.parent_path(), {"init", "-q", "--bare", bare.string()});
  fs::copy_file(script, bare / "hooks" / "pre-receive");
}

// Several commands are shaped so that git reaches the setting. A commit without `-m` opens the
// editor, `--autostash` lets the rebase start despite the modified file, and `commit.gpgSign`
// brings in the signing program. The ext transport is refused by default, so its case allows it
// first. The diff filter applies only to coloured output, hence `color.interactive`. Case names
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, GitGuardExec,
    ::testing::Values(
        GitCase{"fsmonitor", {{"core.fsmonitor", "{S}"}}, "git status"},
        GitCase{"hooks_path", {{"core.hooksPath", "agent-hooks"}}, "git commit -qam second", hooks_folder},
        GitCase{"default_hooks_folder", {}, "git commit -qam second", default_hook},
        GitCase{"pager", {{"core.pager", "{S}"}}, on_a_terminal("git log -1")},
        GitCase{"pager_of_one_command", {{"pager.log", "{S}"}}, on_a_terminal("git log -1")},
        GitCase{"editor", {{"core.editor", "{S}"}}, "git commit --allow-empty"},
        GitCase{"sequence_editor", {{"sequence.editor", "{S}"}}, "git rebase -i --autostash --root"},
        GitCase{"ask_pass", {{"core.askPass", "{S}"}}, kCredentialFill},
        GitCase{"credential_helper", {{"credential.helper", "!{S}"}}, kCredentialFill},
        GitCase{"credential_helper_for_a_host", {{"credential.https://example.com.helper", "!{S}"}}, kCredentialFill},
        GitCase{"ssh_command", {{"core.sshCommand", "{S}"}}, "git ls-remote ssh://127.0.0.1:9/x"},
        GitCase{"git_proxy", {{"core.gitProxy", "{S}"}}, "git ls-remote git://127.0.0.1:9/x"},
        GitCase{"ext_transport", {{"protocol.ext.allow", "always"}}, "git ls-remote 'ext::{S}'"},
        GitCase{"gpg_program", {{"gpg.program", "{S}"}, {"commit.gpgSign", "true"}}, "git commit -qam second"},
        GitCase{"openpgp_program", {{"gpg.openpgp.program", "{S}"}, {"commit.gpgSign", "true"}},
                "git commit -qam second"},
        GitCase{"x509_program",
                {{"gpg.format", "x509"}, {"gpg.x509.program", "{S}"}, {"commit.gpgSign", "true"}},
                "git commit -qam second"},
        GitCase{"ssh_signing_program",
                {{"gpg.format", "ssh"}, {"gpg.ssh.program", "{S}"}, {"user.signingKey", "key::ssh-ed25519 AAAA"},
                 {"commit.gpgSign", "true"}},
                "git commit -qam second"},
        GitCase{"ssh_default_key_command",
                {{"gpg.format", "ssh"}, {"gpg.ssh.defaultKeyCommand", "{S}"}, {"commit.gpgSign", "true"}},
                "git commit -qam second"},
        GitCase{"interactive_diff_filter", {{"interactive.diffFilter", "{S}"}, {"color.interactive", "always"}},
                on_a_terminal("printf n | git add -p")},
        GitCase{"alternate_refs_command", {}, "cd ../clone && git fetch -q ../repo", shared_clone},
        GitCase{"bare_repository_found_by_itself", {}, "cd bare && git st", bare_with_alias},
        GitCase{"hooks_of_a_local_repository_pushed_to", {}, "git push -q ../hooked.git HEAD:refs/heads/x",
                hooked_bare}),
    [](const auto& p) { return p.param.name; });

TEST(GitGuardEnvironment, FollowsTheInheritedSettingsAndKeepsTheUsersOwnVariables) {
  const std::map<std::string, std::string> inherited{
      {"GIT_CONFIG_COUNT", "2"}, {"GIT_PAGER", "less"}, {"GIT_SSH", "/opt/it's/ssh"}};
  // The lookup is passed in as a function, so the test supplies an inherited environment without
  // changing the process's own.
  const auto entries = shell::git_guard_environment([&](const std::string& name) -> std::optional<std::string> {
    const auto found = inherited.find(name);
    if (found == inherited.end()) return std::nullopt;
    return found->second;
  });
  std::map<std::string, std::string> got(entries.begin(), entries.end());
  // The map folds repeated names together, so equal sizes prove that the list has no duplicates.
  EXPECT_EQ(got.size(), entries.size()) << "a variable is set twice";
  // An inherited count of 2 means that indexes 0 and 1 are taken, so the first added setting gets
  // index 2.
  EXPECT_EQ(got["GIT_CONFIG_KEY_2"], "core.fsmonitor");
  EXPECT_FALSE(got.contains("GIT_CONFIG_KEY_0")) << "the inherited settings are replaced";
  // The count covers inherited and added settings together. If three were added it would be 5,
  // with KEY_4 present and KEY_5 absent; git reads indexes 0 to count - 1.
  const auto count = std::stoul(got["GIT_CONFIG_COUNT"]);
  EXPECT_TRUE(got.contains("GIT_CONFIG_KEY_" + std::to_string(count - 1)));
  EXPECT_FALSE(got.contains("GIT_CONFIG_KEY_" + std::to_string(count)));
  EXPECT_FALSE(got.contains("GIT_PAGER")) << "the user's pager is the user's";
  // GIT_SSH names a program, while GIT_SSH_COMMAND is interpreted by a shell, so the path is
  // quoted. Its apostrophe closes the quotes, appears escaped, and opens them again.
  EXPECT_EQ(got["GIT_SSH_COMMAND"], "'/opt/it'\\''s/ssh'");
  // GIT_EDITOR takes precedence over `core.editor`, and ":" is the shell's command that does
  // nothing.
  EXPECT_EQ(got["GIT_EDITOR"], ":");

  // A count git itself would refuse: the guard's settings start from the first.
  const auto fresh = shell::git_guard_environment([](const std::string& name) -> std::optional<std::string> {
    // A parser that stopped at the first non-digit would read this as 2 and begin at
    // GIT_CONFIG_KEY_2.
    if (name == "GIT_CONFIG_COUNT") return "2x";
    return std::nullopt;
  });
  std::map<std::string, std::string> restarted(fresh.begin(), fresh.end());
  EXPECT_EQ(restarted["GIT_CONFIG_KEY_0"], "core.fsmonitor");
}

}  // namespace
}  // namespace tool::handler
