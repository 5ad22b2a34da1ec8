// The application update check as the page reads it: key order, the one camel-case key,
// and notes left out when there are none.
#include "app/tool/app_update_check.h"

#include <gtest/gtest.h>

namespace app::tool {
namespace {

TEST(ToolAppUpdateCheck, PageForm) {
  struct Case {
    AppUpdateCheck check;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{true, "1.2.0", "1.3.1", true, InstallChannel::cask, "fixes\n\nmore fixes"},
       R"({"update_available":true,"current":"1.2.0","latest":"1.3.1","can_auto_upgrade":true,)"
       R"("installChannel":"cask","notes":"fixes\n\nmore fixes"})"},
      {{false, "1.3.1", "1.3.1", false, InstallChannel::formula, std::nullopt},
       R"({"update_available":false,"current":"1.3.1","latest":"1.3.1","can_auto_upgrade":false,)"
       R"("installChannel":"formula"})"},
      {{false, "1.3.1", "1.3.1", false, InstallChannel::cask, ""},
       R"({"update_available":false,"current":"1.3.1","latest":"1.3.1","can_auto_upgrade":false,)"
       R"("installChannel":"cask"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.check.to_json().dump(), c.json);
}

}  // namespace
}  // namespace app::tool
