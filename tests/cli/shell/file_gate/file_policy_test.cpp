/*
 * Asks a file policy to decide on reads and writes, and checks the verdict, the reason and, where
 * a case names it, the resolved path. The fixture lays out folders, files, links and a fifo in a
 * scratch home and points HOME and the XDG variables there before a policy is built. Tables of
 * cases feed one parameterized test; a case sets the path, the access, the allow lists and the
 * yolo switch, which opens what the lists leave out but not what is protected. Separate tests
 * cover writes to start-up files, reloading the lists from a file, and the manifest.
 */
#include "cli/shell/file_gate/file_policy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/scratch.h"
#include "cli/shell/daemon_log.h"

namespace tool::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tool::testing::ScopedEnv;
using tool::testing::ScratchDir;
using tool::testing::write_file;

// A home folder with a transfer folder, credentials, and links pointing into them.
class FileGateTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is given no value, so the application's data folder is laid out below at
  // ~/.local/share, the standard default for that variable.
  FileGateTest()
      : home_(fs::canonical(scratch_.path()).native()),
        env_({{"HOME", home_},
              {"XDG_CONFIG_HOME", home_ + "/config"},
              {"KRCHATROOM_HOME", home_ + "/state"},
              {"XDG_RUNTIME_DIR", home_ + "/run"},
              {"XDG_DATA_HOME", std::nullopt}}) {
    fs::create_directories(transfer() + "/sub");
    fs::create_directories(home_ + "/.ssh");
    fs::create_directories(home_ + "/docs/sub");
    fs::create_directories(home_ + "/config/kestrelon");
    fs::create_directories(home_ + "/state/cli-shell");
    fs::create_directories(home_ + "/.local/share/com.kestrelonhub.app");
    for (const char* file : {"/.ssh/config", "/docs/a.txt", "/docs/sub/b.txt", "/kestrelon-transfer/ok.txt",
                             "/kestrelon-transfer/.env", "/config/kestrelon/exec-policy.toml",
                             "/state/identity.json", "/.local/share/com.kestrelonhub.app/store.db"}) {
      write_file(home_ + file, "x");
    }
    // These links stand in the transfer folder but lead out of it: to a file, to a folder and to a
    // name that does not exist. A policy that judged the path as written would take them for
    // transfer files.
    fs::create_symlink(home_ + "/.ssh/config", transfer() + "/link_to_ssh");
    fs::create_symlink(home_ + "/.ssh", transfer() + "/dir_link");
    fs::create_symlink(home_ + "/.ssh/missing", transfer() + "/dangling");
    ::mkfifo((transfer() + "/fifo").c_str(), 0600);
    // Through git_link a path reaches the repository's configuration without spelling .git, so
    // refusing it takes a look at the resolved path.
    fs::create_directories(transfer() + "/repo/.git/hooks");
    fs::create_symlink(transfer() + "/repo/.git", transfer() + "/git_link");
  }

  std::string transfer() const { return home_ + "/kestrelon-transfer"; }

  // The protected paths are worked out at each call, by which time the constructor has already set
  // the environment to the scratch home.
  FilePolicy policy(FilePolicyData data, bool yolo = false) const {
    return FilePolicy(data, FileGateSetup{transfer(), yolo, ProtectedPaths::for_this_user()});
  }

  // "~" at the start of a case's text stands for the scratch home.
  std::string expand(const std::string& text) const { return text.starts_with("~") ? home_ + text.substr(1) : text; }

  // The order of these three matters: home_ is computed from scratch_, and env_ from home_. They
  // are destroyed in reverse, so the environment object goes before the folder it points into.
  ScratchDir scratch_;
  std::string home_;
  ScopedEnv env_;
};

// One question to the policy and the answer it must give. The cases are built before any fixture
// exists, so they cannot hold the scratch home's path; they write "~" and the test expands it.
struct FileCase {
  std::string name;
  std::string path;
  // Cases that read write {} here, which gives the enumerator with value zero and not this
  // default, so they rely on read being that enumerator.
  FileAccess access = FileAccess::read;
  std::vector<std::string> read_allow;
  std::vector<std::string> write_allow;
  bool yolo = false;
  bool allowed = false;
  // Looked for only when the case is refused; an allowed case must come with an empty reason.
  std::string reason_part;
  std::string resolved;  // "" when not checked
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the object's bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// A fresh fixture is made for each case, so what one case does to the scratch home cannot reach
// the next.
class FileGateCases : public FileGateTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileGateCases, Decides) {
  const FileCase& c = GetParam();
  std::vector<std::string> read_allow;
  std::vector<std::string> write_allow;
  // Only a leading "~" is replaced here. An entry such as "$HOME/docs/a.txt" reaches the policy as
  // it is, so the case that uses it tests the policy's own expansion.
  for (const auto& entry : c.read_allow) read_allow.push_back(expand(entry));
  for (const auto& entry : c.write_allow) write_allow.push_back(expand(entry));
  const auto gate = policy({read_allow, write_allow}, c.yolo);
  // /proc/self/root is a link to the process's root folder, so with the home path and /.ssh/config
  // added it is another spelling of ~/.ssh/config. The home is known only now, so the case holds
  // just the prefix.
  const std::string path = c.path.starts_with("/proc") ? c.path + home_ + "/.ssh/config" : expand(c.path);
  const auto decision = gate.decide(path, c.access);
  EXPECT_EQ(decision.allowed, c.allowed) << path << " → " << decision.reason;
  if (c.allowed) {
    EXPECT_EQ(decision.reason, "");
  } else {
    EXPECT_THAT(decision.reason, HasSubstr(c.reason_part));
    EXPECT_THAT(decision.reason, ::testing::Not(HasSubstr("kestrelon policy")));
  }
  // Checked for refused cases too: link_into_ssh is refused, and must still report ~/.ssh/config
  // as the file it stands for.
  if (!c.resolved.empty()) {
    EXPECT_EQ(decision.resolved, expand(c.resolved));
  }
}

const auto kWrite = FileAccess::write;

// With empty lists and no yolo, the transfer folder is what is open. A ".." is worked out before
// judging: sub/../ok.txt becomes ok.txt in the transfer folder and passes, while ../.ssh/config
// leaves it and is refused even under yolo. The relative path is taken from the working folder,
// not from the home.
INSTANTIATE_TEST_SUITE_P(
    Transfer, FileGateCases,
    ::testing::Values(
        FileCase{"transfer_read", "~/kestrelon-transfer/ok.txt", {}, {}, {}, false, true, "", ""},
        FileCase{"transfer_write_new", "~/kestrelon-transfer/new.bin", kWrite, {}, {}, false, true, "",
                 "~/kestrelon-transfer/new.bin"},
        FileCase{"home_read_refused", "~/docs/a.txt", {}, {}, {}, false, false,
                 "outside the transfer dir and not read-allowed", ""},
        FileCase{"home_write_refused", "~/docs/a.txt", kWrite, {}, {}, false, false, "not write-allowed", ""},
        FileCase{"dotenv_in_transfer", "~/kestrelon-transfer/.env", {}, {}, {}, false, false,
                 "filename is on the built-in protected list", ""},
        FileCase{"dot_dot_stays_inside", "~/kestrelon-transfer/sub/../ok.txt", {}, {}, {}, false, true, "",
                 "~/kestrelon-transfer/ok.txt"},
        FileCase{"dot_dot_escapes", "~/kestrelon-transfer/../.ssh/config", {}, {}, {}, true, false, "/.ssh/", ""},
        FileCase{"relative_to_working_folder", "docs/a.txt", {}, {}, {}, false, false, "not read-allowed", ""}));

// What counts is where a path leads. For a file still to be made, the existing folder is resolved
// and the missing name added: dir_link/new_key becomes ~/.ssh/new_key and is refused. The dangling
// link is refused under yolo as well, since a write must not create a file at its far end.
INSTANTIATE_TEST_SUITE_P(
    Links, FileGateCases,
    ::testing::Values(
        FileCase{"link_into_ssh", "~/kestrelon-transfer/link_to_ssh", {}, {}, {}, false, false, "/.ssh/",
                 "~/.ssh/config"},
        FileCase{"missing_leaf_under_linked_folder", "~/kestrelon-transfer/dir_link/new_key", kWrite, {}, {}, false,
                 false, "/.ssh/", "~/.ssh/new_key"},
        FileCase{"dangling_link", "~/kestrelon-transfer/dangling", kWrite, {}, {}, true, false, "not a regular file",
                 ""},
        FileCase{"through_proc_self_root", "/proc/self/root", {}, {}, {}, true, false, "protected list", ""},
        FileCase{"fifo", "~/kestrelon-transfer/fifo", {}, {}, {}, false, false, "not a regular file", ""},
        // A folder passes for reading (the read handler says what it is), never for writing.
        FileCase{"folder_read", "~/kestrelon-transfer/sub", {}, {}, {}, false, true, "", ""},
        FileCase{"folder_write", "~/kestrelon-transfer/sub", kWrite, {}, {}, false, false, "not a regular file", ""},
        FileCase{"folder_outside_read", "~/docs", {}, {}, {}, false, false, "not read-allowed", ""}));

// Nearly all of these run under yolo, and some also with an allow entry that matches, to show that
// neither opens a protected path. Several of the files do not exist, so the path alone decides;
// .SSH is caught whatever its case. The NUL case passes a length of 30, because a string built
// from the bare literal would end at the first NUL: 27 characters of path, the NUL, the x and the
// literal's closing NUL.
INSTANTIATE_TEST_SUITE_P(
    Protected, FileGateCases,
    ::testing::Values(
        FileCase{"ssh_under_yolo", "~/.ssh/config", {}, {}, {}, true, false, "(/.ssh/)", ""},
        FileCase{"ssh_upper_case", "~/.SSH/config", {}, {}, {}, true, false, "(/.ssh/)", ""},
        FileCase{"identity_anywhere", "~/kestrelon-transfer/identity.json", kWrite, {}, {}, false, false,
                 "filename is on the built-in protected list", ""},
        FileCase{"policy_folder", "~/config/kestrelon/exec-policy.toml", kWrite, {}, {"~/config/kestrelon/*"}, true,
                 false, "policy folder", ""},
        FileCase{"state_root", "~/state/cli-shell/agent.pid", kWrite, {}, {}, true, false, "state folder", ""},
        FileCase{"app_data_folder", "~/.local/share/com.kestrelonhub.app/store.db", {}, {}, {}, true, false,
                 "application's data folder", ""},
        FileCase{"keyrings", "~/.local/share/keyrings/login.keyring", {}, {}, {}, true, false, "keyrings", ""},
        FileCase{"autostart", "~/.config/autostart/x.desktop", kWrite, {}, {}, true, false, "autostart", ""},
        // Git's configuration of the user names programs every git command runs.
        FileCase{"user_git_config", "~/.gitconfig", kWrite, {}, {"~/.*"}, true, false, "(~/.gitconfig)", ""},
        FileCase{"user_git_config_folder", "~/.config/git/attributes", kWrite, {}, {"~/.config/*"}, true, false,
                 "(~/.config/git)", ""},
        FileCase{"git_stored_passwords", "~/.git-credentials", {}, {"~/*"}, {}, true, false, "(/.git-credentials)",
                 ""},
        FileCase{"sys", "/sys/kernel/notes", {}, {}, {}, true, false, "/sys", ""},
        FileCase{"dev", "/dev/null", kWrite, {}, {}, true, false, "/dev", ""},
        FileCase{"nul_byte", std::string("~/kestrelon-transfer/ok.txt\0x", 30), {}, {}, {}, true, false, "NUL", ""}));

// A repository's configuration is the user's wherever it lies; reading it stays open.
INSTANTIATE_TEST_SUITE_P(
    Repositories, FileGateCases,
    ::testing::Values(
        FileCase{"config_in_transfer_under_yolo", "~/kestrelon-transfer/repo/.git/config", kWrite, {}, {}, true,
                 false, "(.git/config)", ""},
        FileCase{"hook_in_write_allowed_folder", "~/docs/.git/hooks/pre-commit", kWrite, {}, {"~/docs/.git/hooks/*"},
                 false, false, ".git/hooks/)", ""},
        FileCase{"git_entry_as_a_file", "~/docs/.git", kWrite, {}, {"~/docs/*"}, false, false, "(the .git entry)",
                 ""},
        FileCase{"through_a_link_to_the_git_folder", "~/kestrelon-transfer/git_link/config", kWrite, {}, {}, false,
                 false, "(.git/config)", "~/kestrelon-transfer/repo/.git/config"},
        FileCase{"config_read", "~/kestrelon-transfer/repo/.git/config", {}, {}, {}, false, true, "", ""},
        FileCase{"work_tree_file", "~/kestrelon-transfer/repo/config", kWrite, {}, {}, false, true, "", ""}));

// The browsers' stores and the display's key are masked for commands, so the frames
// refuse them too; what commands may read but not write, a frame may read.
INSTANTIATE_TEST_SUITE_P(
    AsTheNamespace, FileGateCases,
    ::testing::Values(
        FileCase{"browser_logins", "~/.mozilla/firefox/p.default/logins.json", {}, {"~/.mozilla/firefox/p.default/*"},
                 {}, false, false, "(~/.mozilla)", ""},
        FileCase{"browser_keys", "~/.mozilla/firefox/p.default/key4.db", {}, {}, {}, true, false, "(~/.mozilla)", ""},
        FileCase{"chromium_profile", "~/.config/chromium/Default/Preferences", {}, {}, {}, true, false,
                 "(~/.config/chromium)", ""},
        FileCase{"chrome_profile", "~/.config/google-chrome/Default/Preferences", {}, {}, {}, true, false,
                 "(~/.config/google-chrome)", ""},
        FileCase{"display_key", "~/.Xauthority", {}, {"~/.Xauthority"}, {}, false, false, "(~/.Xauthority)", ""},
        FileCase{"session_folder_of_the_desktop", "~/run/bus", {}, {}, {}, true, false,
                 "desktop session's private folder", ""},
        FileCase{"start_up_file_read", "~/.bashrc", {}, {"~/.bashrc"}, {}, false, true, "", ""},
        FileCase{"start_up_file_write", "~/.bashrc", kWrite, {}, {"~/.bashrc"}, false, false, "(~/.bashrc)", ""}));

INSTANTIATE_TEST_SUITE_P(
    AllowLists, FileGateCases,
    ::testing::Values(
        FileCase{"folder_star_one_level", "~/docs/a.txt", {}, {"~/docs/*"}, {}, false, true, "", ""},
        FileCase{"folder_star_not_deeper", "~/docs/sub/b.txt", {}, {"~/docs/*"}, {}, false, false, "not read-allowed",
                 ""},
        FileCase{"bare_folder_allows_nothing_inside", "~/docs/a.txt", {}, {"~/docs"}, {}, false, false,
                 "not read-allowed", ""},
        FileCase{"read_list_does_not_allow_writes", "~/docs/a.txt", kWrite, {"~/docs/*"}, {}, false, false,
                 "not write-allowed", ""},
        FileCase{"write_new_file_in_allowed_folder", "~/docs/new.txt", kWrite, {}, {"~/docs/*"}, false, true, "",
                 "~/docs/new.txt"},
        FileCase{"user_entry_expands_variables", "~/docs/a.txt", {}, {"$HOME/docs/a.txt"}, {}, false, true, "", ""},
        FileCase{"agent_path_does_not_expand_variables", "$HOME/docs/a.txt", {}, {"~/docs/*", "$HOME/docs/*"}, {},
                 false, false, "not read-allowed", ""},
        FileCase{"yolo_allows_the_rest", "~/docs/sub/b.txt", kWrite, {}, {}, true, true, "", ""},
        // As in the shell, a wildcard leaves out hidden names; a pattern that names the dot opens them.
        FileCase{"star_leaves_out_hidden_names", "~/.myapprc", kWrite, {}, {"~/*"}, false, false,
                 "not write-allowed", ""},
        FileCase{"star_opens_the_others", "~/notes.txt", kWrite, {}, {"~/*"}, false, true, "", ""},
        FileCase{"pattern_naming_the_dot", "~/.config/myapp/settings.json", kWrite, {}, {"~/.config/myapp/*"}, false,
                 true, "", ""}));

// What runs outside the namespace at the next login or program start: no frame writes
// it, whatever the lists say.
TEST_F(FileGateTest, NoFrameWritesWhatRunsAtTheNextLoginOrProgramStart) {
  // With yolo on, a path that merely is not on a list would pass, so a refusal below has to come
  // from the protected paths.
  const auto gate = policy({{}, {}}, true);
  for (const char* later : {".bash_logout", ".xprofile", ".xsession", ".xinitrc", ".zlogin", ".config/fish/config.fish",
                            ".config/environment.d/x.conf", ".local/share/applications/x.desktop", ".xsessionrc",
                            ".pam_environment", ".local/bin/ls", ".local/share/dbus-1/services/x.service", ".vimrc",
                            ".config/nvim/init.lua", ".cargo/config.toml", ".config/pip/pip.conf",
                            ".local/lib/python3.12/site-packages/x.pth", "bin/ls"}) {
    // The fixture makes none of these files, so the policy must refuse them by path, before they
    // exist.
    const auto decision = gate.decide(home_ + "/" + later, FileAccess::write);
    EXPECT_FALSE(decision.allowed) << later;
    EXPECT_THAT(decision.reason, HasSubstr("protected list")) << later;
  }
}

TEST_F(FileGateTest, ReloadTakesNewListsAndKeepsThemWhenTheFileTurnsBad) {
  std::vector<std::string> log;
  // The sink writes into the local log by reference, so the previous sink is kept here and put
  // back at the end of the test.
  const auto previous = set_log_sink([&](std::string_view line) { log.emplace_back(line); });
  const std::string file = home_ + "/config/kestrelon/file-policy.toml";
  // The file does not exist yet, which is no error: the policy starts with empty lists and refuses
  // the read.
  FilePolicy gate(file, FileGateSetup{transfer(), false, ProtectedPaths::for_this_user()});
  EXPECT_FALSE(gate.decide(home_ + "/docs/a.txt", FileAccess::read).allowed);

  write_file(file, "read_allow:\n  - \"~/docs/*\"\n");
  ASSERT_TRUE(gate.maybe_reload().has_value());
  EXPECT_TRUE(gate.decide(home_ + "/docs/a.txt", FileAccess::read).allowed);
  // The manifest shows the entry as it is applied, with "~" already replaced by the home folder.
  EXPECT_EQ(gate.manifest().read_allow, std::vector<std::string>{home_ + "/docs/*"});

  write_file(file, "read_allow: \"~/docs/*\"\n");  // a text where a list belongs
  // Moves the modification time ten seconds ahead and leaves the access time alone. Two writes
  // this close together could otherwise carry the same time stamp and look like an unchanged file.
  struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), later, 0);
  // A file that does not parse makes the reload report an error, while the lists from the last
  // good one stay in force, as the next read shows.
  EXPECT_FALSE(gate.maybe_reload().has_value());
  EXPECT_TRUE(gate.decide(home_ + "/docs/a.txt", FileAccess::read).allowed);
  // One line in all: neither the missing file at the start nor the good reload logged anything.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("agent-shell: file-policy reload parse failed: \"read_allow\" must be a list"));

  fs::remove(file);
  // A file that has gone away counts as success, and the lists last read are kept rather than
  // emptied.
  EXPECT_TRUE(gate.maybe_reload().has_value());
  EXPECT_TRUE(gate.decide(home_ + "/docs/a.txt", FileAccess::read).allowed);
  set_log_sink(previous);
}

TEST_F(FileGateTest, ManifestNamesTheResolvedTransferFolderAndLeavesOutEmptyLists) {
  fs::create_symlink(transfer(), home_ + "/transfer_link");
  // The transfer folder is handed over as a link, and the read list is empty, so the manifest has
  // something to resolve and something to leave out.
  const FilePolicy gate(FilePolicyData{{}, {"~/docs/*"}},
                        FileGateSetup{home_ + "/transfer_link", true, ProtectedPaths::for_this_user()});
  // Comparing the dumped text makes the order of the keys count as well, since ordered_json keeps
  // them as inserted: transfer_dir, yolo, then write_allow.
  EXPECT_EQ(gate.manifest().to_json().dump(),
            nlohmann::ordered_json({{"transfer_dir", transfer()}, {"yolo", true}, {"write_allow", {home_ + "/docs/*"}}})
                .dump());
}

}  // namespace
}  // namespace tool::shell
