/*
 * Each JSON body is read as a message list and reduced to one string, the element count on success
 * or the error text on failure, so a single comparison covers both outcomes.
 */
#include "app/threads/messages_response.h"

#include <string>

#include <gtest/gtest.h>

#include "app/threads/read_error_text.h"

namespace app::threads {
namespace {

TEST(MessagesResponseRead, NeedsAMessageListAndKeepsItsElementsRaw) {
  struct Case {
    std::string body;
    std::string outcome;  // element count, or the read error
  };
  // The first body mixes an object, a number, a null and a string and still counts 4, so an
  // element's type is not checked at this stage.
  const Case cases[] = {
      {R"({"messages":[{"id":"a"},42,null,"x"],"has_more":true,"oldest_id":null,"newest_id":"n","extra":1})", "4"},
      {R"({"messages":[]})", "0"},
      {R"({"has_more":true,"oldest_id":"o","newest_id":"n"})", "missing field `messages`"},
      {R"({"messages":{}})", "invalid type: map, expected a sequence"},
      {R"({"messages":[],"has_more":"yes"})", "invalid type: string, expected a boolean"},
      {R"({"messages":[],"oldest_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"messages":[],"messages":[]})", "duplicate field `messages`"},
  };
  for (const auto& c : cases) {
    const auto read = base::json::read_text<MessagesResponse>(c.body);
    EXPECT_EQ(read ? std::to_string(read->messages.size()) : without_position(read.error().message()), c.outcome) << c.body;
  }
}

}  // namespace
}  // namespace app::threads
