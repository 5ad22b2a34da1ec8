// The chat-room service's sign-in endpoints: exchanging a sign-in token for a bundle,
// and the device-code sign-in's start and poll. Each call is one POST with a 30 s
// limit; at most 1 MiB of a reply is read. Answers are bundle texts still to decode.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace tool::identity {

struct SigninError {
  std::string message;
};

inline std::unexpected<SigninError> signin_failure(std::string message) {
  return std::unexpected(SigninError{std::move(message)});
}

// The --domain flag made usable: white space and trailing "/" cut, the public
// chat-room URL when nothing is left, and refused unless https (http to loopback only),
// since a token or device code is about to be sent there.
std::expected<std::string, SigninError> signin_domain(std::string_view flag_value);

// POST <domain>/cli-keys/from-jwt with the token as bearer; the reply's bundle text.
std::expected<std::string, SigninError> exchange_token(std::string_view domain, std::string_view token,
                                                       const std::vector<std::string>& capabilities);

struct DeviceStart {
  std::string device_code;
  std::string user_code;
  std::string verification_url;
  std::int64_t interval = 0;  // seconds between polls as the service asks; below 1 means 5
};
constexpr auto json_record(base::json::For<DeviceStart>) {
  using base::json::field;
  return base::json::record<DeviceStart>("deviceStartResp",
                                         field<&DeviceStart::device_code>("device_code").or_default(),
                                         field<&DeviceStart::user_code>("user_code").or_default(),
                                         field<&DeviceStart::verification_url>("verification_url").or_default(),
                                         field<&DeviceStart::interval>("interval").or_default());
}

struct DevicePoll {
  std::string status;  // "pending", "approved", "denied", "expired", "consumed"
  std::string bundle;  // the bundle text once approved
};
constexpr auto json_record(base::json::For<DevicePoll>) {
  using base::json::field;
  return base::json::record<DevicePoll>("devicePollResp", field<&DevicePoll::status>("status").or_default(),
                                        field<&DevicePoll::bundle>("bundle").or_default());
}

// POST <domain>/cli/device/start; both codes are present in a successful answer.
std::expected<DeviceStart, SigninError> start_device_signin(std::string_view domain,
                                                            const std::vector<std::string>& capabilities);

// POST <domain>/cli/device/poll for one device code.
std::expected<DevicePoll, SigninError> poll_device_signin(std::string_view domain, std::string_view device_code);

}  // namespace tool::identity
