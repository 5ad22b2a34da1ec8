// What the page sends with a chat turn and what the turn answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"

namespace app::chat {

// A file of the agent's workspace, already uploaded, attached to a turn.
struct WorkspaceFileRef {
  std::string name;
  std::string workspace_path;
  std::string mime_type;
  std::uint64_t size = 0;

  bool operator==(const WorkspaceFileRef&) const = default;
};
// Besides reading the page's arguments, this record writes the entries of the tool's --files-json
// argument, so a renamed key changes both.
constexpr auto json_record(base::json::For<WorkspaceFileRef>) {
  using base::json::field;
  using F = WorkspaceFileRef;
  return base::json::record<F>("WorkspaceFileRef", field<&F::name>("name"),
                               field<&F::workspace_path>("workspace_path"), field<&F::mime_type>("mime_type"),
                               field<&F::size>("size"));
}

// With create_new set, conversation_id is not read: the turn uses new_conversation_id, or a fresh
// UUID when there is none. Without it, the two new_ fields are not read.
struct ChatSendArgs {
  std::string conversation_id;
  std::string text;
  std::vector<std::string> images;  // local image paths
  std::vector<WorkspaceFileRef> files;
  bool create_new = false;
  // A non-empty title makes the turn create the remote thread first; a missing one counts as
  // empty.
  std::optional<std::string> new_title;
  std::optional<std::string> new_conversation_id;
  std::optional<std::string> model;
};
// The fields marked or_default may be left out by the page and then keep the member's default: no
// images, no files, no new conversation.
constexpr auto json_record(base::json::For<ChatSendArgs>) {
  using base::json::field;
  using A = ChatSendArgs;
  return base::json::record<A>("ChatSendArgs", field<&A::conversation_id>("conversation_id"),
                               field<&A::text>("text"), field<&A::images>("images").or_default(),
                               field<&A::files>("files").or_default(), field<&A::create_new>("create_new").or_default(),
                               field<&A::new_title>("new_title"), field<&A::new_conversation_id>("new_conversation_id"),
                               field<&A::model>("model"));
}

// Also answered when the ask failed or was stopped, so it names the reply row and does not promise
// a complete reply.
struct ChatSendResult {
  std::string conversation_id;
  std::string message_id;  // the agent reply's

  bool operator==(const ChatSendResult&) const = default;
};
constexpr auto json_record(base::json::For<ChatSendResult>) {
  using base::json::field;
  return base::json::record<ChatSendResult>("ChatSendResult",
                                            field<&ChatSendResult::conversation_id>("conversation_id"),
                                            field<&ChatSendResult::message_id>("message_id"));
}

}  // namespace app::chat
