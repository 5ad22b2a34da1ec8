/*
 * Runs the built tool's push, ls-remote and pull as child processes against a gateway inside the
 * test process, and checks exit codes, messages and the files left on disk. Some tests use the dev
 * service with its bridge routes and a workspace behind them; the others use a scripted gateway,
 * where a second thread answers the tool frame by frame. In each of them login has to write the
 * identity before the tool starts, since that file holds the gateway's address.
 */
#include "cli/transfer/transfer_clients.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "base/base64.h"
#include "cli/bridge/scripted_gateway.h"
#include "cli/scratch.h"
#include "cli/tool_run.h"
#include "devservice/bridge_routes.h"

namespace tool::transfer {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

// Writes below home/state, the folder run_tool hands the tool as KRCHATROOM_HOME. Null
// capabilities leave "x" out of the bundle altogether instead of storing a null.
void login(const fs::path& home, const std::string& gateway, const json& capabilities = {"files"}) {
  fs::create_directories(home / "state");
  json bundle{{"d", gateway}, {"k", "kr_t-key"}};
  if (!capabilities.is_null()) bundle["x"] = capabilities;
  testing::write_file(home / "state" / "identity.json", bundle.dump());
}

TEST(TransferClients, PushListAndPullRoundTripThroughTheWorkspace) {
  testing::ScratchDir home;
  auto server = devservice::Server::start();
  ASSERT_TRUE(server);
  devservice::install_bridge_routes(**server);
  login(home.path(), (*server)->origin() + "/gateway");
  // 1048576 + 17 gives the 1048593 bytes that the push message must show, a size that ends on no
  // round boundary.
  const std::string content(1024 * 1024 + 17, 'z');
  testing::write_file(home.path() / "big.bin", content);

  const auto pushed = testing::run_tool({"push", (home.path() / "big.bin").string(), "--as", "b.bin"}, std::nullopt,
                                        home.path().string());
  EXPECT_EQ(pushed.exit_code, 0) << pushed.err;
  EXPECT_THAT(pushed.out, HasSubstr("✓ pushed 1048593 bytes → workspace/uploads/b.bin on your agent"));

  const auto listed = testing::run_tool({"ls-remote", "--json"}, std::nullopt, home.path().string());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto files = json::parse(listed.out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], "b.bin");
  EXPECT_EQ(files[0]["size"], content.size());

  // The folder "down" does not exist yet, so the pull has to create it.
  const auto out = home.path() / "down" / "copy.bin";
  const auto pulled = testing::run_tool({"pull", "b.bin", "--out", out.string()}, std::nullopt, home.path().string());
  EXPECT_EQ(pulled.exit_code, 0) << pulled.err;
  EXPECT_EQ(testing::read_file(out), content);

  const auto folder = testing::run_tool({"push", home.path().string()}, std::nullopt, home.path().string());
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_THAT(folder.err, HasSubstr("is a directory; push a single file"));
}

// A pull over a file keeps that file's mode (a private one stays private); a new file
// gets the mode the umask gives.
TEST(TransferClients, APullKeepsTheModeOfTheFileItReplaces) {
  // The umask belongs to the process and is inherited by the tool it starts, so it must be set
  // before the runs. A new file then gets 0666 without 027, which is 0640. The destructor puts the
  // old mask back even when an ASSERT leaves the test early.
  const struct ScopedUmask {
    mode_t previous = ::umask(027);
    ~ScopedUmask() { ::umask(previous); }
  } umask;
  testing::ScratchDir home;
  auto server = devservice::Server::start();
  ASSERT_TRUE(server);
  auto workspace = devservice::install_bridge_routes(**server);
  login(home.path(), (*server)->origin() + "/gateway");
  workspace->put("f.txt", "the workspace's bytes", 1);
  struct Case {
    const char* name;
    std::optional<unsigned> before;  // none: no file there yet
    unsigned after;
  };
  const Case cases[] = {{"private.txt", 0600, 0600},
                        {"run.sh", 0755, 0755},
                        {"set-user-id.sh", 04755, 0755},  // not carried onto the workspace's bytes
                        {"new.txt", std::nullopt, 0640}};
  for (const auto& c : cases) {
    const auto out = home.path() / c.name;
    if (c.before) {
      testing::write_file(out, "as it was");
      // Setting permissions on an existing file ignores the umask, so 0755 lands as written; given
      // at creation it would be cut to 0750.
      fs::permissions(out, static_cast<fs::perms>(*c.before));
    }
    const auto pulled = testing::run_tool({"pull", "f.txt", "--out", out.string()}, std::nullopt, home.path().string());
    EXPECT_EQ(pulled.exit_code, 0) << c.name << ": " << pulled.err;
    EXPECT_EQ(testing::read_file(out), "the workspace's bytes") << c.name;
    // permissions() includes the set-user-id bit, so a 04755 carried over would show here.
    EXPECT_EQ(static_cast<unsigned>(fs::status(out).permissions()), c.after) << c.name;
  }
}

TEST(TransferClients, AnOutOfOrderDownloadLeavesNoFileBehind) {
  testing::ScratchDir home;
  bridge::testing::ScriptedGateway gateway;
  login(home.path(), gateway.base_url());
  // The thread joins in its destructor, and being declared after gateway it ends before the
  // gateway is destroyed.
  std::jthread agent([&] {
    auto* gw = gateway.next_connection();
    if (gw == nullptr) return;
    const auto request = bridge::testing::ScriptedGateway::expect(*gw, "download_request");
    if (!request) return;
    const std::string id = (*request)["id"];
    // A chunk for another id has to be passed over; were it counted, the error would speak of 5
    // and not of 2.
    bridge::testing::ScriptedGateway::send(*gw, {{"type", "download_chunk"}, {"id", "other"}, {"seq", 5}});
    // Without a seq this chunk counts as number 0, so 1 is due next and the 2 that follows breaks
    // the order after "ab" has already come in.
    bridge::testing::ScriptedGateway::send(*gw, {{"type", "download_chunk"}, {"id", id}, {"data", base::base64::encode("ab")}});
    bridge::testing::ScriptedGateway::send(*gw, {{"type", "download_chunk"}, {"id", id}, {"seq", 2}, {"data", "Yw=="}});
  });
  const auto out = home.path() / "x" / "f.txt";
  const auto pulled = testing::run_tool({"pull", "f.txt", "--out", out.string()}, std::nullopt, home.path().string());
  EXPECT_EQ(pulled.exit_code, 1);
  EXPECT_THAT(pulled.err, HasSubstr("pull: out-of-order chunk: got 2, expected 1"));
  // The folder itself may stay, but neither f.txt nor a partly written file may be left in it.
  // is_empty throws if the folder is missing.
  EXPECT_TRUE(fs::is_empty(home.path() / "x"));
}

TEST(TransferClients, HelloOfABundleWithoutCapabilitiesAnnouncesTheShell) {
  testing::ScratchDir home;
  bridge::testing::ScriptedGateway gateway;
  login(home.path(), gateway.base_url(), json());
  std::optional<json> hello;
  std::jthread agent([&] {
    auto* gw = gateway.next_connection();
    if (gw == nullptr) return;
    hello = bridge::testing::ScriptedGateway::expect(*gw, "hello");
    const auto request = bridge::testing::ScriptedGateway::expect(*gw, "list_workspace");
    if (!request) return;
    // The reply has no list of files, and the tool must still end with 0.
    bridge::testing::ScriptedGateway::send(*gw, {{"type", "workspace_listing"}, {"id", (*request)["id"]}});
  });
  const auto listed = testing::run_tool({"ls-remote"}, std::nullopt, home.path().string());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The agent thread writes hello without a lock; joining first makes sure that write is done
  // before it is read here.
  agent.join();
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["capabilities"], json::array({"shell"}));
}

}  // namespace
}  // namespace tool::transfer
