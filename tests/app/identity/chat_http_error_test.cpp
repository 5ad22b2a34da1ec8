/*
 * Builds ChatHttpError values with their factories and compares the readable text and JSON record
 * of each with fixed strings, which also settles the key order.
 */
#include "app/identity/chat_http_error.h"

#include <gtest/gtest.h>

namespace {

using app::identity::ChatHttpError;

TEST(ChatHttpError, TextAndFrontEndRecordByKind) {
  struct Case {
    ChatHttpError error;
    const char* text;
    const char* record;
  };
  // An empty detail keeps its place: the text still ends in ": " and the record still has the key.
  // "auth_required" carries a kind and nothing else.
  const Case cases[] = {
      {ChatHttpError::network("Couldn't connect"), "network: Couldn't connect",
       R"({"kind":"network","detail":"Couldn't connect"})"},
      {ChatHttpError::auth_required(), "auth required", R"({"kind":"auth_required"})"},
      {ChatHttpError::server(404, "no such thread"), "server 404: no such thread",
       R"({"kind":"server","status":404,"detail":"no such thread"})"},
      {ChatHttpError::server(503, ""), "server 503: ", R"({"kind":"server","status":503,"detail":""})"},
      {ChatHttpError::parse("bad; body="), "parse: bad; body=", R"({"kind":"parse","detail":"bad; body="})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.to_json().dump(), c.record) << c.text;
    EXPECT_EQ(c.error.to_json().at("kind"), c.error.kind()) << c.text;
  }
}

}  // namespace
