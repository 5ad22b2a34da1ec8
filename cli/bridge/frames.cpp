/*
 * Turns websocket messages into InFrame records and builds the JSON for outgoing frames. Decoding
 * parses under a depth limit, requires an object at the top, then passes each known key to a
 * setter that checks the JSON type before it writes the field. The first refusal ends decoding,
 * and no partly filled record is returned. The builders return ordered_json so that keys keep
 * their insertion order, and frame_text makes the wire text from the result.
 */
#include "cli/bridge/frames.h"

#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "base/build_arch.h"

namespace tool::bridge {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Outside input: deeper nesting than any frame needs is refused while parsing.
constexpr int kMaxDepth = 64;

// Thrown from the parser callback to abandon the parse at once. It is not a json::exception, so
// decode_in_frame can tell excess depth from malformed text.
struct DepthExceeded {};

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

using Result = std::expected<void, std::string>;

Result wrong_type(std::string_view key, std::string_view want) {
  return std::unexpected(fmt::format("key \"{}\" must be {}", key, want));
}

// A null counts as a key left out: the field keeps what it held and the message stays valid. The
// integer and boolean setters do the same.
Result set_text(std::string& field, std::string_view key, json& value) {
  if (value.is_null()) return {};
  if (!value.is_string()) return wrong_type(key, "a text");
  field = value.get<std::string>();
  return {};
}

Result set_integer(std::int64_t& field, std::string_view key, json& value) {
  if (value.is_null()) return {};
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too, so parsed text reaches this branch only with negative numbers.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    field = value.get<std::int64_t>();
    return {};
  }
  if (value.is_number_unsigned()) {
    const auto wide = value.get<std::uint64_t>();
    // Checked before the cast, which would turn larger values negative: 9223372036854775807
    // passes, 9223372036854775808 is refused.
    if (wide > static_cast<std::uint64_t>(INT64_MAX)) return wrong_type(key, "a 64-bit integer");
    field = static_cast<std::int64_t>(wide);
    return {};
  }
  // Numbers written with a fraction end here, even whole ones: 5 is accepted, 5.0 is not.
  return wrong_type(key, "an integer");
}

Result set_bool(bool& field, std::string_view key, json& value) {
  if (value.is_null()) return {};
  if (!value.is_boolean()) return wrong_type(key, "a boolean");
  field = value.get<bool>();
  return {};
}

using Setter = std::function<Result(InFrame&, json&)>;

// Keys must be lower case here, because the decoder lowers the incoming key before the lookup. A
// new inbound key needs both a field in InFrame and an entry in this table.
const std::map<std::string, Setter, std::less<>>& setters() {
  static const std::map<std::string, Setter, std::less<>> table = {
      {"type", [](InFrame& f, json& v) { return set_text(f.type, "type", v); }},
      {"id", [](InFrame& f, json& v) { return set_text(f.id, "id", v); }},
      {"cmd", [](InFrame& f, json& v) { return set_text(f.cmd, "cmd", v); }},
      {"cwd", [](InFrame& f, json& v) { return set_text(f.cwd, "cwd", v); }},
      {"timeout_ms", [](InFrame& f, json& v) { return set_integer(f.timeout_ms, "timeout_ms", v); }},
      {"max_output_bytes", [](InFrame& f, json& v) { return set_integer(f.max_output_bytes, "max_output_bytes", v); }},
      {"path", [](InFrame& f, json& v) { return set_text(f.path, "path", v); }},
      {"size", [](InFrame& f, json& v) { return set_integer(f.size, "size", v); }},
      {"seq", [](InFrame& f, json& v) { return set_integer(f.seq, "seq", v); }},
      {"data", [](InFrame& f, json& v) { return set_text(f.data, "data", v); }},
      {"eof", [](InFrame& f, json& v) { return set_bool(f.eof, "eof", v); }},
      {"laptop_path", [](InFrame& f, json& v) { return set_text(f.laptop_path, "laptop_path", v); }},
      {"server", [](InFrame& f, json& v) { return set_text(f.server, "server", v); }},
      {"tool", [](InFrame& f, json& v) { return set_text(f.tool, "tool", v); }},
      {"arguments",
       [](InFrame& f, json& v) -> Result {
         if (!v.is_null()) f.arguments = std::move(v);
         return {};
       }},
  };
  return table;
}

}  // namespace

std::expected<InFrame, std::string> decode_in_frame(std::string_view message) {
  json parsed;
  try {
    parsed = json::parse(message, [](int depth, json::parse_event_t, json&) {
      if (depth > kMaxDepth) throw DepthExceeded{};
      return true;
    });
  } catch (const DepthExceeded&) {
    return std::unexpected(fmt::format("nested deeper than {} levels", kMaxDepth));
  } catch (const json::exception& e) {
    return std::unexpected(std::string("not JSON: ") + e.what());
  }
  if (!parsed.is_object()) return std::unexpected("not a JSON object");
  InFrame frame;
  // Keys come in sorted order, capitals first. If a message holds both "ID" and "id", both set the
  // same field and "id" wins, unless its value is null.
  for (auto& [key, value] : parsed.items()) {
    const auto& table = setters();
    const auto setter = table.find(lower(key));
    if (setter == table.end()) continue;
    if (auto set = setter->second(frame, value); !set) return std::unexpected(set.error());
  }
  return frame;
}

ordered_json exec_result_frame(std::string_view id, const ExecResult& r) {
  // These keys are written even when zero or empty, so a clean exit still shows "exit_code": 0.
  ordered_json out = {{"type", "exec_result"},     {"id", id},
                      {"status", r.status},        {"stdout", r.stdout_text},
                      {"stderr", r.stderr_text},   {"exit_code", r.exit_code},
                      {"duration_ms", r.duration_ms}, {"truncated", r.truncated}};
  if (!r.cwd.empty()) out["cwd"] = r.cwd;
  if (r.stdout_lines != 0) out["stdout_lines"] = r.stdout_lines;
  if (r.stderr_lines != 0) out["stderr_lines"] = r.stderr_lines;
  if (!r.error.empty()) out["error"] = r.error;
  return out;
}

ordered_json file_chunk_frame(std::string_view id, std::int64_t seq, std::string_view data_base64, bool eof,
                              std::string_view error) {
  ordered_json out = {{"type", "file_chunk"}, {"id", id}, {"seq", seq}};
  if (!data_base64.empty()) out["data"] = data_base64;
  out["eof"] = eof;
  if (!error.empty()) out["error"] = error;
  return out;
}

ordered_json upload_frame(const UploadFrame& f) {
  ordered_json out = {{"type", f.type}, {"id", f.id}};
  if (f.size != 0) out["size"] = f.size;
  // A chunk with seq 0 goes out without the key, so the reader must take a missing "seq" as 0;
  // file_chunk_frame writes it even then.
  if (f.seq != 0) out["seq"] = f.seq;
  if (!f.data.empty()) out["data"] = f.data;
  if (f.eof) out["eof"] = true;
  if (!f.error.empty()) out["error"] = f.error;
  return out;
}

ordered_json write_ack_frame(std::string_view id, std::int64_t bytes, bool ok, std::string_view path,
                             std::string_view error) {
  ordered_json out = {{"type", "write_ack"}, {"id", id}, {"bytes", bytes}, {"ok", ok}};
  if (!path.empty()) out["path"] = path;
  if (!error.empty()) out["error"] = error;
  return out;
}

ordered_json type_only_frame(std::string_view type) { return ordered_json{{"type", type}}; }

PlatformInfo this_platform() {
  return PlatformInfo{.os = "linux", .arch = std::string(base::kBuildArch), .shell = std::string(kExecShell)};
}

ordered_json hello_frame(const Hello& h) {
  ordered_json out = {{"type", "hello"}, {"client", h.client}, {"version", h.version}};
  out["capabilities"] = h.capabilities;
  // From here on presence decides, not content: a cwd that is set but empty is still sent as "".
  if (h.platform) {
    out["platform"] = {{"os", h.platform->os}, {"arch", h.platform->arch}, {"shell", h.platform->shell}};
  }
  if (h.policy) out["policy"] = *h.policy;
  if (h.file_manifest) out["file_manifest"] = *h.file_manifest;
  if (h.mcp_manifest) out["mcp_manifest"] = *h.mcp_manifest;
  if (h.cwd) out["cwd"] = *h.cwd;
  if (h.confinement) out["confinement"] = *h.confinement;
  return out;
}

std::string frame_text(const ordered_json& frame) {
  return frame.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace tool::bridge
