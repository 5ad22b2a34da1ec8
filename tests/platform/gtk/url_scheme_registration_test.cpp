/*
 * Checks the desktop entry text that url_handler_entry builds for a link scheme, and the inputs it
 * refuses.
 */
#include "platform/gtk/internal/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

using platform::gtk::url_handler_entry;

TEST(UrlHandlerEntry, QuotesTheProgramForTheExecKey) {
  auto entry = url_handler_entry("Kestrelon", "/opt/My Apps/kestrelon-app", "kestrelon");
  ASSERT_TRUE(entry) << entry.error().message;
  EXPECT_NE(entry->find("Exec=\"/opt/My Apps/kestrelon-app\" %u\n"), std::string::npos) << *entry;
  EXPECT_NE(entry->find("MimeType=x-scheme-handler/kestrelon;\n"), std::string::npos);
  EXPECT_NE(entry->find("NoDisplay=true\n"), std::string::npos);

  // In the quoted path a quote, dollar or backtick gains two backslashes, one backslash becomes
  // four, and % becomes %% so it isn't read as a field code like %u.
  auto odd = url_handler_entry("Kestrelon", "/tmp/a\"b$c`d\\e%f", "kestrelon");
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find(R"(Exec="/tmp/a\\"b\\$c\\`d\\\\e%%f" %u)"), std::string::npos) << *odd;
}

TEST(UrlHandlerEntry, RefusesWhatCannotBeWrittenSafely) {
  EXPECT_FALSE(url_handler_entry("Kestrelon", "/bin/app", "Kestrelon"));
  EXPECT_FALSE(url_handler_entry("Kestrelon", "/bin/app", "kes;trelon"));
  EXPECT_FALSE(url_handler_entry("Kestrelon", "/bin/app", ""));
  // A line break would end the value and let the rest pass as a key of its own.
  EXPECT_FALSE(url_handler_entry("Kestrelon", "/bin/app\nExec=evil", "kestrelon"));
  EXPECT_FALSE(url_handler_entry("Kes\ntrelon", "/bin/app", "kestrelon"));
}

}  // namespace
