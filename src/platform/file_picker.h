#pragma once
// The open and save dialogs for text files.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ZorvWeb::platform {

struct SaveDialogOptions {
  std::string suggested_name;   // proposed file name, without extension
  std::string type_label;       // e.g. "Text File"
  std::string extension;        // e.g. ".txt"
};

class FilePicker {
 public:
  using Picked = std::function<void(std::optional<std::filesystem::path>)>;
  virtual ~FilePicker() = default;
  // Dispatcher thread. Lets the user pick an existing text file (".txt" first, then any file)
  // in the documents folder; `done` runs on the dispatcher thread, with nullopt on cancel.
  virtual void PickOpenText(Picked done) = 0;
  // Dispatcher thread. Lets the user pick a file to save; `done` as above.
  virtual void PickSaveText(const SaveDialogOptions& options, Picked done) = 0;
};

}  // namespace ZorvWeb::platform
