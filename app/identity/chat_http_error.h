// The one error of every call the application makes to the service's HTTP APIs.
// The front end receives it as a small record tagged by `kind`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace app::identity {

struct ChatHttpError {
  // The request could not be sent or no reply head arrived; the transport's message.
  struct Network {
    std::string detail;
    bool operator==(const Network&) const = default;
  };
  // The service answered 401, or there is no usable session.
  struct AuthRequired {
    bool operator==(const AuthRequired&) const = default;
  };
  // Any status outside 200..299 other than 401; detail is the start of the body.
  struct Server {
    std::uint16_t status = 0;
    std::string detail;
    bool operator==(const Server&) const = default;
  };
  // A successful reply whose body could not be read or is not JSON.
  struct Parse {
    std::string detail;
    bool operator==(const Parse&) const = default;
  };

  std::variant<Network, AuthRequired, Server, Parse> value;

  static ChatHttpError network(std::string detail) { return {Network{std::move(detail)}}; }
  static ChatHttpError auth_required() { return {AuthRequired{}}; }
  static ChatHttpError server(std::uint16_t status, std::string detail) { return {Server{status, std::move(detail)}}; }
  static ChatHttpError parse(std::string detail) { return {Parse{std::move(detail)}}; }

  // "network", "auth_required", "server" or "parse".
  std::string_view kind() const;
  // The form logged or turned into a message: "network: …", "auth required", "server 404: …", "parse: …".
  std::string text() const;
  // {"kind": …} plus the case's own fields under their names, nothing else.
  nlohmann::ordered_json to_json() const;

  bool operator==(const ChatHttpError&) const = default;
};

}  // namespace app::identity
