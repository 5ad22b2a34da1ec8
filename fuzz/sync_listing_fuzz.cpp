// Reads arbitrary bytes as what folder sync is handed from the workspace: the tool's
// "ls-remote --json" listing the application reads, and the gateway's frames the tool's
// transfers read. Every path the listing keeps stays inside the synced folder and names
// exactly the file listed; a gateway listing comes sorted by path; a download chunk's
// bytes encode back to the text it carried.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/sync/remote_listing.h"
#include "app/sync/workspace_path.h"
#include "base/base64.h"
#include "cli/transfer/transfer_replies.h"

namespace {

void check_listing(std::string_view output) {
  const auto kept = app::sync::read_listing(output);
  if (!kept) return;
  const std::filesystem::path folder = "/synced/folder";
  for (const auto& file : *kept) {
    const auto path = app::sync::classify_workspace_path(file.path);
    const auto* plain = std::get_if<app::sync::PlainPath>(&path);
    if (plain == nullptr) std::abort();
    std::filesystem::path local = folder;
    for (const auto& name : plain->names) local /= name;
    if (local.lexically_normal() != local) std::abort();
    if ((folder / file.path).lexically_normal() != local) std::abort();
    const auto inside = local.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == ".." || inside.is_absolute()) std::abort();
  }
}

void check_frames(std::string_view text) {
  const auto frame = nlohmann::json::parse(text, nullptr, false);
  if (!frame.is_object()) return;
  (void)tool::transfer::read_upload_ack(frame);
  if (const auto files = tool::transfer::read_workspace_listing(frame)) {
    for (std::size_t k = 1; k < files->size(); ++k) {
      if ((*files)[k].path < (*files)[k - 1].path) std::abort();
    }
  }
  const auto chunk = tool::transfer::read_download_chunk(frame);
  if (!chunk || !chunk->error.empty()) return;
  const auto data = frame.find("data");
  if (data == frame.end() || !data->is_string()) return;
  if (base::base64::encode(chunk->bytes) != data->get<std::string>()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_listing(bytes);
  check_frames(bytes);
  return 0;
}
