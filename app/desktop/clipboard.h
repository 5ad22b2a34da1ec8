// The system clipboard's plain text, read and written for the page: inside the web view
// the page's own clipboard depends on user activation and focus and can fail unnoticed.
#pragma once

#include <cstdint>
#include <string>

#include "app/commands/command_table.h"

namespace app::clipboard {

struct ClipboardWriteResult {
  bool ok = false;
  std::uint64_t bytes = 0;  // the text's length in UTF-8 bytes, whether or not it was taken
  std::string backend;

  // {"ok", "bytes", "backend"}.
  platform::Json to_json() const;
};

// The clipboard's text, invalid UTF-8 replaced; the empty text when it holds none (an
// image, files, nothing). Answers once the clipboard's owner has; never an error.
void clipboard_read(commands::Context context, commands::DeferredAnswer<std::string> answer);

// Replaces the clipboard's contents with exactly `text`; never an error.
ClipboardWriteResult clipboard_write(commands::Context context, std::string text);

}  // namespace app::clipboard
