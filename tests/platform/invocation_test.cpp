/*
 * Checks that a Reply gives one answer for its command, whether it is used, moved, dropped or
 * overwritten. Each test takes handles from a Sent, whose callback appends every answer to a list,
 * and then reads that list.
 */
#include "platform/invocation.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/command_failure.h"

namespace {

using platform::Answer;
using platform::Json;
using platform::Reply;

// The callbacks keep a pointer to this object, so it must stay in place and outlive its handles;
// declaring it first in each test makes it the last destroyed.
struct Sent {
  std::vector<Answer> answers;
  Reply reply(const char* command = "work") {
    return Reply(command, [this](Answer answer) { answers.push_back(std::move(answer)); });
  }
};

TEST(Reply, AnswersExactlyOnce) {
  Sent sent;
  Reply reply = sent.reply();
  EXPECT_TRUE(reply.pending());
  reply.resolve(1);
  reply.resolve(2);
  reply.reject("late");
  EXPECT_FALSE(reply.pending());
  ASSERT_EQ(sent.answers.size(), 1u);
  EXPECT_EQ(sent.answers[0], Answer(Json(1)));
}

TEST(Reply, AnswerTravelsWithTheMovedHandle) {
  Sent sent;
  Reply first = sent.reply();
  Reply second = std::move(first);
  EXPECT_FALSE(first.pending());
  second.reject("no");
  ASSERT_EQ(sent.answers.size(), 1u);
  EXPECT_EQ(sent.answers[0].error(), Json("no"));
}

TEST(Reply, UnansweredHandleAnswersAnErrorWhenDroppedOrOverwritten) {
  Sent sent;
  { Reply dropped = sent.reply("dropped_cmd"); }
  Reply overwritten = sent.reply("overwritten_cmd");
  // The assignment answers for the old command before the new one is resolved, hence the order of
  // the three answers below.
  overwritten = sent.reply("replacement_cmd");
  overwritten.resolve(nullptr);

  ASSERT_EQ(sent.answers.size(), 3u);
  EXPECT_EQ(sent.answers[0].error(), platform::command_unanswered("dropped_cmd"));
  EXPECT_EQ(sent.answers[1].error(), platform::command_unanswered("overwritten_cmd"));
  EXPECT_EQ(sent.answers[2], Answer(Json(nullptr)));
}

}  // namespace
