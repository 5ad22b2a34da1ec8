/*
 * Compares a command's answer with a JSON file kept under its name, or rewrites that file when the
 * environment asks for recording. Both ways use the same indented dump, so a fresh recording
 * matches its own answer.
 */
#include "support/recorded_answers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_support {
namespace {

std::filesystem::path file_of(const std::string& name) {
  return std::filesystem::path(KESTRELON_ANSWERS_DIR) / (name + ".json");
}

bool recording() {
  const char* value = std::getenv("KESTRELON_RECORD_ANSWERS");
  return value != nullptr && std::string(value) == "1";
}

}  // namespace

nlohmann::ordered_json read_recorded(const std::string& name) {
  std::ifstream in(file_of(name));
  if (!in) {
    ADD_FAILURE() << "no recorded answers " << file_of(name) << " (record them with KESTRELON_RECORD_ANSWERS=1)";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Text that is not JSON yields a discarded value instead of an exception, so the comparison
  // fails as an ordinary test failure.
  return nlohmann::ordered_json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
}

void expect_recorded(const std::string& name, const nlohmann::ordered_json& answer) {
  if (recording()) {
    std::ofstream out(file_of(name), std::ios::trunc);
    out << answer.dump(2) << "\n";
    ASSERT_TRUE(out.good()) << "could not write " << file_of(name);
    return;
  }
  // Compares text, and ordered_json keeps insertion order, so a mere change in key order counts as
  // a difference.
  EXPECT_EQ(answer.dump(2), read_recorded(name).dump(2))
      << "the answers the page's tests are fed (" << file_of(name)
      << ") are no longer what the program answers: record them again with KESTRELON_RECORD_ANSWERS=1 and make the "
         "page's tests pass with them";
}

nlohmann::ordered_json with_replaced(const nlohmann::ordered_json& answer, const std::string& from, const std::string& to) {
  std::string text = answer.dump();
  // The search resumes after the inserted text, so replacing `80` by `8080` at position 0 goes on
  // from 4 and does not match its own result. An empty `from` would match everywhere without end,
  // so it skips the loop.
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return nlohmann::ordered_json::parse(text);
}

}  // namespace test_support
