// Reads arbitrary bytes as an inbound bridge message. Besides never crashing or throwing,
// a message that decodes is a JSON object, its record written out with every key reads
// back to the same record, and the replies built from its texts go on the wire as JSON
// that carries those texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/bridge/frames.h"

namespace {

using nlohmann::json;
using tool::bridge::InFrame;

json every_key(const InFrame& f) {
  json out = {{"type", f.type},
              {"id", f.id},
              {"cmd", f.cmd},
              {"cwd", f.cwd},
              {"timeout_ms", f.timeout_ms},
              {"max_output_bytes", f.max_output_bytes},
              {"path", f.path},
              {"size", f.size},
              {"seq", f.seq},
              {"data", f.data},
              {"eof", f.eof},
              {"laptop_path", f.laptop_path},
              {"server", f.server},
              {"tool", f.tool}};
  if (f.arguments) out["arguments"] = *f.arguments;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto frame = tool::bridge::decode_in_frame(message);
  if (!frame) return 0;

  const auto plain = json::parse(message, nullptr, false);
  if (plain.is_discarded() || !plain.is_object()) std::abort();

  const json written = every_key(*frame);
  const auto again = tool::bridge::decode_in_frame(written.dump());
  if (!again || every_key(*again) != written) std::abort();

  tool::bridge::ExecResult result;
  result.status = "exited";
  result.stdout_text = frame->cmd;
  result.cwd = frame->cwd;
  const auto reply = json::parse(tool::bridge::frame_text(tool::bridge::exec_result_frame(frame->id, result)),
                                 nullptr, false);
  if (reply.is_discarded() || reply["id"] != frame->id || reply["stdout"] != frame->cmd) std::abort();
  if (reply.contains("cwd") != !frame->cwd.empty()) std::abort();
  return 0;
}
