// A message of the AI API host's message list as the application's own Message record,
// so the page reads one form whether a message came from the local store or the service.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "app/store/messages.h"

namespace app::threads {

// Never fails: missing keys and values of another type take defaults, and a value that
// is no object gives an empty message (status "complete", role "agent").
store::Message remote_message_to_local(nlohmann::json remote);

// One Message for each element, in order.
std::vector<store::Message> messages_from_remote(std::vector<nlohmann::json> remote);

}  // namespace app::threads
