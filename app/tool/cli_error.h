// The error of every use of the command-line tool (and of several local commands that
// borrow it). The page receives `to_json()`; logs and message texts use `message()`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace app::tool {

class CliError {
 public:
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  struct Network {
    std::string detail;
    bool operator==(const Network&) const = default;
  };
  // A run that ended with a status other than 0; `code` is -1 for a death by signal.
  struct Exit {
    std::int32_t code = 0;
    std::string stderr_text;
    bool operator==(const Exit&) const = default;
  };
  // The tool could not be started or waited for, or a file or folder step failed.
  struct Spawn {
    std::string detail;
    bool operator==(const Spawn&) const = default;
  };
  struct Parse {
    std::string detail;
    bool operator==(const Parse&) const = default;
  };
  struct UnsupportedPlatform {
    bool operator==(const UnsupportedPlatform&) const = default;
  };
  using Variant = std::variant<NotInstalled, Network, Exit, Spawn, Parse, UnsupportedPlatform>;

  // From any one variant: `CliError e = CliError::Exit{3, "text"};`.
  template <class V>
    requires(std::is_constructible_v<Variant, V &&> && !std::is_same_v<std::remove_cvref_t<V>, CliError>)
  CliError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: implicit on purpose

  static CliError not_installed() { return NotInstalled{}; }
  static CliError network(std::string detail) { return Network{std::move(detail)}; }
  static CliError exit(std::int32_t code, std::string stderr_text) {
    return Exit{code, std::move(stderr_text)};
  }
  static CliError spawn(std::string detail) { return Spawn{std::move(detail)}; }
  static CliError parse(std::string detail) { return Parse{std::move(detail)}; }
  static CliError unsupported_platform() { return UnsupportedPlatform{}; }

  const Variant& value() const { return value_; }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value_);
  }

  // "not_installed", "network", "exit", "spawn", "parse" or "unsupported_platform".
  std::string_view kind() const;
  // `kind` first, then the variant's fields in declaration order.
  nlohmann::ordered_json to_json() const;
  // The display text, e.g. "cli exited with 3: word".
  std::string message() const;
  // Variant name and fields, texts quoted and escaped: Exit { code: 3, stderr: "x\n" }.
  std::string debug() const;

  bool operator==(const CliError&) const = default;

 private:
  Variant value_;
};

// `text` (UTF-8) without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace app::tool
