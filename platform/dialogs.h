// Native file and folder pickers.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
  std::string name;                     // "Images"
  std::vector<std::string> extensions;  // without dots: "png", "jpg"
};

struct OpenDialog {
  enum class Pick { file, files, folder };
  Pick pick = Pick::file;
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  std::string parent_window;  // label; empty for none
};

// The chosen paths; empty when the user cancelled or no dialog could be shown.
using DialogDone = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // From any thread; `done` runs once, on the main thread.
  virtual void open(OpenDialog dialog, DialogDone done) = 0;
};

}  // namespace platform
