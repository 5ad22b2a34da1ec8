// The tray's texts, read from the front end's own two text tables so both say the same.
// The language is the desktop's: the locale variables, looked at afresh on every call.
#pragma once

#include <string>
#include <string_view>

namespace app::tray {

enum class Language { english, chinese };

// LC_ALL, LANG, LANGUAGE in this order: the first that is set, valid UTF-8 and begins
// with "zh" (any case) picks Chinese; none does: English. Another variable naming an
// English locale does not stop a later one from picking Chinese.
Language desktop_language();

// The key's text in `language`, else in English, else the key itself. Keys are whole
// top-level names ("tray.start"); only string values count.
std::string text(std::string_view key, Language language);

// text() in the desktop's language.
std::string t(std::string_view key);

}  // namespace app::tray
