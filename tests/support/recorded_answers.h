// Answers the real programs gave in a test, kept as files the page's own tests read
// (frontend/src/test/answers/NAME.json). A test records what a command answered; the
// page's tests feed that record to the screens, so a text one half changes fails a test
// until the other half follows. Run with KESTRELON_RECORD_ANSWERS=1 to write the files
// afresh after a deliberate change, then make the page's tests pass with them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace test_support {

// Adds a test failure when `answer` differs from the recorded file `name` (or the file
// is missing); writes the file instead while recording.
void expect_recorded(const std::string& name, const nlohmann::ordered_json& answer);

// The recorded file `name`, as a later half's test starts from it.
nlohmann::ordered_json read_recorded(const std::string& name);

// `text` with every `from` replaced by `to`: what varies between runs (the stand-in's
// port) is recorded as one fixed text.
nlohmann::ordered_json with_replaced(const nlohmann::ordered_json& answer, const std::string& from, const std::string& to);

}  // namespace test_support
