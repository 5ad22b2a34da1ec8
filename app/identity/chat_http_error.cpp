/*
 * Turns the error variant into its three outward forms: a tag, a line of text and a JSON record.
 * Each visits the variant with one lambda per case, so a case added to the variant won't compile
 * until all three handle it.
 */
#include "app/identity/chat_http_error.h"

#include <fmt/format.h>

namespace app::identity {

namespace {
// Inherits from the lambdas and brings their call operators into one overload set, from which
// std::visit picks by the held type.
template <class... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
}  // namespace

std::string_view ChatHttpError::kind() const {
  // The views refer to string literals, so they outlive the error itself.
  return std::visit(Overloaded{
                        [](const Network&) { return std::string_view("network"); },
                        [](const AuthRequired&) { return std::string_view("auth_required"); },
                        [](const Server&) { return std::string_view("server"); },
                        [](const Parse&) { return std::string_view("parse"); },
                    },
                    value);
}

std::string ChatHttpError::text() const {
  return std::visit(Overloaded{
                        [](const Network& e) { return "network: " + e.detail; },
                        [](const AuthRequired&) { return std::string("auth required"); },
                        [](const Server& e) { return fmt::format("server {}: {}", e.status, e.detail); },
                        [](const Parse& e) { return "parse: " + e.detail; },
                    },
                    value);
}

nlohmann::ordered_json ChatHttpError::to_json() const {
  // The doubled braces make an object with one pair, not an array. The ordered type keeps "kind"
  // ahead of the fields added below.
  nlohmann::ordered_json record = {{"kind", kind()}};
  std::visit(Overloaded{
                 [&](const Network& e) { record["detail"] = e.detail; },
                 [](const AuthRequired&) {},
                 [&](const Server& e) {
                   record["status"] = e.status;
                   record["detail"] = e.detail;
                 },
                 [&](const Parse& e) { record["detail"] = e.detail; },
             },
             value);
  return record;
}

}  // namespace app::identity
