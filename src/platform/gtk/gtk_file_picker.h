#pragma once
// The open and save dialogs, through the desktop's own file chooser where one is offered.

#include "platform/file_picker.h"

namespace ZorvWeb::platform::gtk {

class GtkFilePicker final : public FilePicker {
 public:
  void PickOpenText(Picked done) override;
  void PickSaveText(const SaveDialogOptions& options, Picked done) override;
};

}  // namespace ZorvWeb::platform::gtk
