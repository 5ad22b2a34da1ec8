// The agent gateway's chat-stream request: one POST of the prompt, its thread and
// attachments, answered by an event stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/http.h"
#include "base/json_record.h"
#include "base/time.h"
#include "cli/identity/bundle.h"

namespace tool::ask {

struct ImageData {
  std::string base64_data;  // standard Base64, padded
  std::string media_type;   // as sniffed from the bytes
};
constexpr auto json_record(base::json::For<ImageData>) {
  using base::json::field;
  return base::json::record<ImageData>("ImageData", field<&ImageData::base64_data>("base64_data"),
                                       field<&ImageData::media_type>("media_type"));
}

// A workspace file the agent already holds.
struct FileRef {
  std::string name;
  std::string workspace_path;
  std::string mime_type;
  std::int64_t size = 0;
};
constexpr auto json_record(base::json::For<FileRef>) {
  using base::json::field;
  return base::json::record<FileRef>("FileRef", field<&FileRef::name>("name").or_default(),
                                     field<&FileRef::workspace_path>("workspace_path").or_default(),
                                     field<&FileRef::mime_type>("mime_type").or_default(),
                                     field<&FileRef::size>("size").or_default());
}

struct GatewayAsk {
  std::string prompt;
  std::string thread_id;  // already defaulted: see default_thread_id
  std::string model;      // empty: the agent's own choice
  std::vector<ImageData> images;
  std::vector<FileRef> files;
};

// "kestrelon-cli-YYYY-MM-DD" of the UTC day, so every default ask of one day continues
// one conversation.
std::string default_thread_id(base::time::TimePoint now);

// The request body: keys in alphabetical order, "model", "images" and "files" only
// when there is something to send.
std::string gateway_body(const GatewayAsk& ask);

// POST <gateway>/agent/chat/stream with the bundle's key as bearer and its container
// (when it names one). The time limit is the caller's to set.
base::http::Request gateway_request(const identity::Bundle& bundle, const GatewayAsk& ask);

}  // namespace tool::ask
