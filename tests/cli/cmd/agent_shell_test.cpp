// The real binary's agent-shell start and its transfer folder. Without a login the start
// fails, after the folder step: what that step leaves must hold even then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/scratch.h"
#include "cli/tool_run.h"

namespace tool::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Starts the real binary's agent-shell command in a scratch home and checks what becomes of the
// kestrelon-transfer entry there. Each test first arranges that entry as missing, a folder, a file
// or a link, then runs the command and compares its error text and the state on disk. An
// acceptable folder still ends in the "no CLI bundle" error, so that text shows the folder step
// was passed. A refused one must give exactly the expected error and leave no cli-shell state
// behind.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The scratch home holds no saved identity, so the command ends with an error even with
// --foreground, and the test gets its result back.
ToolRun start_without_login(const ScratchDir& home) {
  return run_tool({"agent-shell", "--foreground"}, std::nullopt, home.path());
}

TEST(AgentShellTransferFolder, AMissingFolderIsCreatedAndAnExistingOneKeepsItsMode) {
  ScratchDir home;
  const fs::path transfer = home.path() / "kestrelon-transfer";
  const ToolRun first = start_without_login(home);
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_THAT(first.err, HasSubstr("no CLI bundle"));
  ASSERT_TRUE(fs::is_directory(transfer));
  // Masking with the complement of 0755 leaves just the bits beyond it, so a stricter umask is
  // fine: 0700 gives none, while 0775 would leave 0020.
  EXPECT_EQ(mode_of(transfer) & ~fs::perms(0755), fs::perms::none) << "no wider than 0755";

  // The mode is narrowed by hand between the two runs, so a second start that set the folder to
  // 0755 again would show in the last check.
  fs::permissions(transfer, fs::perms(0700));
  const ToolRun again = start_without_login(home);
  EXPECT_THAT(again.err, HasSubstr("no CLI bundle"));
  EXPECT_EQ(mode_of(transfer), fs::perms(0700));
}

TEST(AgentShellTransferFolder, ALinkOutOfTheHomeFolderIsRefusedAndLeftAlone) {
  ScratchDir home;
  ScratchDir elsewhere;
  // A known mode on the link's target lets the last mode check notice a permission change made
  // through the link.
  fs::permissions(elsewhere.path(), fs::perms(0700));
  const fs::path transfer = home.path() / "kestrelon-transfer";
  fs::create_directory_symlink(elsewhere.path(), transfer);

  const ToolRun run = start_without_login(home);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: transfer folder " + transfer.native() + " is a symbolic link to " +
                         elsewhere.path().native() + ", outside the home folder " + home.path().native() + "\n");
  EXPECT_EQ(mode_of(elsewhere.path()), fs::perms(0700));
  EXPECT_FALSE(fs::exists(home.path() / "state" / "cli-shell")) << "refused before the daemon's files";
}

// What stands in the folder's place, and the refusal it gets (%F the folder, %E the
// other scratch folder, %H the home folder).
struct RefusedPlaceCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  std::string name;
  std::function<void(const fs::path& transfer, const fs::path& home, const fs::path& elsewhere)> make;
  // Holds neither the "error: " prefix nor the final newline; the test adds both before it
  // compares.
  std::string message;
};
void PrintTo(const RefusedPlaceCase& c, std::ostream* os) { *os << c.name; }

class AgentShellRefusedTransferPlace : public ::testing::TestWithParam<RefusedPlaceCase> {};

std::string filled(std::string text, const fs::path& transfer, const fs::path& home, const fs::path& elsewhere) {
  const std::pair<std::string_view, std::string> marks[] = {
      {"%F", transfer.native()}, {"%E", elsewhere.native()}, {"%H", home.native()}};
  for (const auto& [mark, value] : marks) {
    // The search goes on behind the inserted path, so a path that itself contained the mark could
    // not keep the loop running for ever.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, 2, value);
    }
  }
  return text;
}

TEST_P(AgentShellRefusedTransferPlace, IsRefusedAtTheStartAndLeftAlone) {
  ScratchDir home;
  ScratchDir elsewhere;
  const fs::path transfer = home.path() / "kestrelon-transfer";
  GetParam().make(transfer, home.path(), elsewhere.path());
  // symlink_status looks at the entry itself. A status that follows links would report a dangling
  // link as not found.
  const auto before = fs::symlink_status(transfer).type();
  const auto content = before == fs::file_type::regular ? read_file(transfer) : std::string("(not a file)");

  const ToolRun run = start_without_login(home);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: " + filled(GetParam().message, transfer, home.path(), elsewhere.path()) + "\n");
  EXPECT_EQ(fs::symlink_status(transfer).type(), before);
  EXPECT_EQ(before == fs::file_type::regular ? read_file(transfer) : std::string("(not a file)"), content);
  // Creating the folder through a dangling link would leave an inbox entry here.
  EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing made where the link leads";
  EXPECT_FALSE(fs::exists(home.path() / "state" / "cli-shell")) << "refused before the daemon's files";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AgentShellRefusedTransferPlace,
    ::testing::Values(
        RefusedPlaceCase{"dangling_link_out_of_home",
                         [](const fs::path& transfer, const fs::path&, const fs::path& elsewhere) {
                           fs::create_directory_symlink(elsewhere / "inbox", transfer);
                         },
                         "transfer folder %F is a symbolic link to %E/inbox, outside the home folder %H"},
        RefusedPlaceCase{"dangling_links_that_hop_out_of_home",
                         [](const fs::path& transfer, const fs::path& home, const fs::path& elsewhere) {
                           // The relative link "hop" resolves inside the home folder, and just the
                           // second link leaves it. The refusal must therefore follow the chain to
                           // its end, and it names that end rather than the first hop.
                           fs::create_directory_symlink(elsewhere / "inbox", home / "hop");
                           fs::create_directory_symlink("hop", transfer);
                         },
                         "transfer folder %F is a symbolic link to %E/inbox, outside the home folder %H"},
        RefusedPlaceCase{"plain_file",
                         [](const fs::path& transfer, const fs::path&, const fs::path&) {
                           write_file(transfer, "the user's own notes\n");
                         },
                         "transfer folder %F is not a folder"},
        RefusedPlaceCase{"link_to_a_file_in_home",
                         [](const fs::path& transfer, const fs::path& home, const fs::path&) {
                           write_file(home / "notes.txt", "the user's own notes\n");
                           // This target lies inside the home folder, so the refusal rests on its
                           // being a file and not on where it is.
                           fs::create_symlink(home / "notes.txt", transfer);
                         },
                         "transfer folder %F is a symbolic link to %H/notes.txt, which is not a folder"}),
    [](const auto& p) { return p.param.name; });

TEST(AgentShellTransferFolder, ALinkInsideTheHomeFolderIsUsedAsItIs) {
  ScratchDir home;
  const fs::path real = home.path() / "shared" / "inbox";
  fs::create_directories(real);
  // 0750 is neither 0700 nor 0755, so a start that forced either mode on the linked folder would
  // be noticed.
  fs::permissions(real, fs::perms(0750));
  fs::create_directory_symlink(real, home.path() / "kestrelon-transfer");

  const ToolRun run = start_without_login(home);
  EXPECT_THAT(run.err, HasSubstr("no CLI bundle"));
  EXPECT_THAT(run.err, Not(HasSubstr("symbolic link")));
  EXPECT_EQ(mode_of(real), fs::perms(0750));
}

}  // namespace
}  // namespace tool::testing
