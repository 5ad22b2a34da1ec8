// What every stand-in route reads from a request and writes into a reply.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "devservice/server.h"

namespace devservice {

// A JSON reply with its content type.
Reply json_reply(int status, const nlohmann::json& body);

// A JSON reply {"error": error}.
Reply error_reply(int status, std::string_view error);

// The body when it is a JSON object.
std::optional<nlohmann::json> object_body(const RecordedRequest& request);

// The query's parameters, decoded; the first of a repeated name counts.
std::map<std::string, std::string> query_of(const RecordedRequest& request);

// One parameter of the query, decoded; the first of a repeated name counts.
std::optional<std::string> query_value(const RecordedRequest& request, std::string_view key);

// The first header called `name`, matched without regard to case.
std::optional<std::string_view> header(const RecordedRequest& request, std::string_view name);

// The token of an "Authorization: Bearer <token>" header with a token in it.
std::optional<std::string_view> bearer(const RecordedRequest& request);

}  // namespace devservice
