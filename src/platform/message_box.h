#pragma once
// Message boxes. Flags keep the meaning of the classic message-box type bits that the
// program passes around (16 error icon, 32 question, 48 warning, 64 information).

#include <string>

namespace ZorvWeb::platform {

enum MessageBoxFlags : unsigned {
  kMbOk = 0x0,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
};

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Any thread. Shows a box with its own lifetime and returns at once; several may be open.
  virtual void Show(const std::string& text, const std::string& caption, unsigned flags) = 0;
  // Dispatcher thread. Shows a box and returns when the user has closed it.
  virtual void ShowBlocking(const std::string& text, const std::string& caption, unsigned flags) = 0;
};

}  // namespace ZorvWeb::platform
