/*
 * Turns a text key into a label. The locale variables pick the language, and each lookup loads and
 * parses its table again. A failed lookup falls from Chinese to English to the key itself, so a
 * caller gets a string to show even when a table is missing or broken.
 */
#include "app/desktop/tray/texts.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/context/assets.h"
#include "app/desktop/tray/resources.h"
#include "base/utf8.h"

namespace app::tray {
namespace {

bool picks_chinese(const char* value) {
  if (value == nullptr || !base::utf8::is_valid(value)) return false;
  const std::string_view text(value);
  return text.size() >= 2 && std::tolower(static_cast<unsigned char>(text[0])) == 'z' &&
         std::tolower(static_cast<unsigned char>(text[1])) == 'h';
}

std::optional<std::string> lookup(std::string_view table, std::string_view key) {
  auto file = context::load_asset(resources(), table);
  if (!file) return std::nullopt;
  // With exceptions switched off, a broken table parses to a discarded value, which is no object
  // and so ends as no text.
  const auto parsed = nlohmann::json::parse(file->bytes, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const auto found = parsed.find(key);
  if (found == parsed.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

Language desktop_language() {
  for (const char* name : {"LC_ALL", "LANG", "LANGUAGE"}) {
    if (picks_chinese(std::getenv(name))) return Language::chinese;
  }
  return Language::english;
}

std::string text(std::string_view key, Language language) {
  if (language == Language::chinese) {
    if (auto found = lookup("/texts/zh.json", key)) return *found;
  }
  if (auto found = lookup("/texts/en.json", key)) return *found;
  return std::string(key);
}

std::string t(std::string_view key) { return text(key, desktop_language()); }

}  // namespace app::tray
