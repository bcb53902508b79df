#pragma once
// What headless does not draw, shown by GTK for a GtkWebViewWidget: <select>, date, time,
// colour and datalist pop-ups at their element (the choice goes back with the page's input
// and change events), the context menu, page dialogs on the tab, and the clipboard between
// the page's own and the desktop's. Dispatcher thread only.

#include <gtkmm.h>

#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "platform/dispatcher.h"
#include "platform/event.h"
#include "platform/web_view.h"

namespace ZorvWeb::platform::gtk {

class GtkWebViewWidget;

class GtkWebViewPopups {
 public:
  GtkWebViewPopups(GtkWebViewWidget& owner, Dispatcher& dispatcher);
  ~GtkWebViewPopups();
  GtkWebViewPopups(const GtkWebViewPopups&) = delete;
  GtkWebViewPopups& operator=(const GtkWebViewPopups&) = delete;

  // A report of the page helper ("select", "value", "datalist", "menu", "copied").
  void OnHelperMessage(const std::string& type, const boost::json::object& message);
  // Ctrl+V: the desktop's text goes to the page's clipboard, then the key to the page.
  void PasteFromDesktop(const KeyInput& ctrl_v);
  bool PasteInProgress() const { return pastes_ > 0; }
  // The owner's size_allocate: pop-ups are placed with it.
  void Present();

  // The pop-up or menu open now, and the page dialog open now; null when none.
  Gtk::Popover* ActivePopover() const { return popover_; }
  Gtk::Window* ActiveDialog() const { return dialog_; }
  // Activates row `index` of the open list pop-up as a click would; false when there is none.
  bool ActivateListRow(int index);
  // Answers the open page dialog as its buttons would; false when there is none.
  bool AnswerDialog(bool accept, const std::string& text = {});
  // Activates an item of the context menu ("back", "forward", "reload", "copy", "paste",
  // "copy-link", "save-image") as a click would.
  bool ActivateMenuItem(const std::string& name);
  // Raised when a pop-up, menu or dialog opens.
  Event<>& Opened() { return opened_; }
  // The downloads notice: its text now ("" when none is shown) and its progress, 0..1.
  std::string DownloadNoticeText() const;
  double DownloadNoticeFraction() const;

 private:
  void ShowList(const boost::json::object& box, const std::vector<std::string>& labels,
                const std::vector<bool>& enabled, int selected, std::function<void(int)> chosen);
  void ShowSelect(const boost::json::object& message);
  void ShowValue(const boost::json::object& message);
  void ShowDatalist(const boost::json::object& message);
  void ShowMenu(const boost::json::object& message);
  void ShowDialog(const ScriptDialogOpeningArgs& args);
  void ShowFileChooser(const FileChooserOpeningArgs& args);
  void OnDownload(const DownloadArgs& args);
  // A pop-over at `at` of the page, in place of the one open now.
  Gtk::Popover* NewPopover(const Gdk::Rectangle& at);
  // Shows it as the current one; it closes for good when it is dismissed.
  void Present(Gtk::Popover* popover);
  void ClosePopover();
  void ClosePopoverLater();
  void CloseDialog();
  void Apply(std::string expression);
  Gdk::Rectangle ToWidget(const boost::json::object& box) const;

  GtkWebViewWidget& owner_;
  Dispatcher& dispatcher_;
  std::shared_ptr<GtkWebViewPopups*> alive_;
  Gtk::Popover* popover_ = nullptr;
  Gtk::ListBox* list_ = nullptr;
  std::unique_ptr<Gtk::Window> dialog_window_;
  sigc::connection close_request_;
  Gtk::Window* dialog_ = nullptr;  // dialog_window_ while a page dialog is open
  std::function<void(bool, const std::string&)> dialog_answer_;
  Gtk::Entry* dialog_entry_ = nullptr;
  Glib::RefPtr<Gio::SimpleActionGroup> actions_;
  std::string menu_link_, menu_image_, menu_selection_;
  int pastes_ = 0;
  EventToken dialog_token_ = 0;
  EventToken chooser_token_ = 0;
  EventToken download_token_ = 0;
  Glib::RefPtr<Gtk::FileChooserNative> chooser_;
  Gtk::Popover* notice_ = nullptr;
  Gtk::Label* notice_label_ = nullptr;
  Gtk::ProgressBar* notice_bar_ = nullptr;
  unsigned notice_generation_ = 0;
  Event<> opened_;
};

}  // namespace ZorvWeb::platform::gtk
