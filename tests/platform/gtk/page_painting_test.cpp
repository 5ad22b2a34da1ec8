/*
 * Runs choose_page_painting against temporary dri folders and checks both its answer and what it
 * leaves in the environment. Each table row gives the folder's entries, the two variables before
 * the call and the result expected after it. The loop builds the folder, sets the variables
 * through ScopedVariable, makes the call and compares. The environment belongs to the whole
 * process, so the guards end before the next row begins.
 */
#include "platform/gtk/page_painting.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::gtk::choose_page_painting;
using platform::gtk::kCpuPaintingVariable;

constexpr const char* kSoftwareVariable = "LIBGL_ALWAYS_SOFTWARE";

// Sets or clears a variable for one case and puts the old value back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied into a string before setenv or unsetenv can invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, perhaps over a newer value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Held as a bare pointer, so the name must outlive the guard.
  const char* name_;
  std::optional<std::string> previous_;
};

// Keeps an unset variable (nullopt) apart from one set to an empty text.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

struct PaintingCase {
  const char* name;
  std::optional<std::vector<std::string>> dri_entries;  // none: no such folder
  std::optional<std::string> software;                  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> preset;                    // the painting variable before
  // False also when the variable was preset: the choice already made stands, "0" even without a
  // dri folder.
  bool asks_for_cpu;
  std::optional<std::string> after;
};

TEST(PagePainting, PaintsOnTheCpuOnlyWithoutAGpuToRenderWith) {
  const PaintingCase cases[] = {
      {"no dri folder", std::nullopt, std::nullopt, std::nullopt, true, "1"},
      {"empty dri folder", std::vector<std::string>{}, std::nullopt, std::nullopt, true, "1"},
      {"display card without render node", std::vector<std::string>{"card0"}, std::nullopt, std::nullopt, true, "1"},
      {"render node", std::vector<std::string>{"card0", "renderD128"}, std::nullopt, std::nullopt, false, std::nullopt},
      {"render node, software asked", std::vector<std::string>{"renderD128"}, "1", std::nullopt, true, "1"},
      {"render node, software asked in words", std::vector<std::string>{"renderD128"}, "True", std::nullopt, true, "1"},
      {"render node, software flag off", std::vector<std::string>{"renderD128"}, "false", std::nullopt, false,
       std::nullopt},
      {"render node, software flag empty", std::vector<std::string>{"renderD128"}, "", std::nullopt, false,
       std::nullopt},
      {"user chose GPU painting", std::nullopt, std::nullopt, "0", false, "0"},
      {"user chose CPU painting", std::vector<std::string>{"renderD128"}, std::nullopt, "1", false, "1"},
  };
  for (const PaintingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // mkdtemp writes the final name over the X's, so it needs a mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "kestrelon-painting-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root(pattern);
    const fs::path dri = root / "dri";
    if (c.dri_entries) {
      fs::create_directory(dri);
      for (const std::string& entry : *c.dri_entries) std::ofstream(dri / entry) << "";
    }
    {
      ScopedVariable software(kSoftwareVariable, c.software);
      ScopedVariable painting(kCpuPaintingVariable, c.preset);
      EXPECT_EQ(choose_page_painting(dri), c.asks_for_cpu);
      EXPECT_EQ(variable(kCpuPaintingVariable), c.after);
    }
    fs::remove_all(root);
  }
}

}  // namespace
