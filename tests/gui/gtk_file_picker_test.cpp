/*
 * Drives the native open and save choosers through their GTK dialogs and checks what the picker's
 * callback receives. Each test starts a pick, which returns at once, then finds the visible
 * chooser among the toplevel windows, inspects it and sends a dialog response. One dispatcher
 * turns the loop for all of this, so nothing moves on between the waits. The toolkit has to be
 * started before a chooser is opened.
 */
#include "platform/gtk/gtk_file_picker.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>

#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_toolkit.h"
#include "support/gui_toolkit.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::SaveDialogOptions;
using ZorvWeb::platform::gtk::GtkDispatcher;
using ZorvWeb::platform::gtk::GtkFilePicker;
namespace fs = std::filesystem;

namespace {

// Without a desktop portal the native chooser falls back to a GTK dialog, which a test can
// answer like a user would.
GtkFileChooser* OpenChooser() {
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (w->get_visible() && GTK_IS_FILE_CHOOSER(w->gobj())) return GTK_FILE_CHOOSER(w->gobj());
  }
  // Null means not shown yet; Answer keeps asking until a chooser turns up.
  return nullptr;
}

class GtkFilePickerTest : public ::testing::Test {
 protected:
  // A failure here fails the test; it must never pass as skipped.
  void SetUp() override { ASSERT_TRUE(ZorvWeb::testing::InitToolkitForTest()); }

  // Waits for the chooser, lets `act` answer it, and runs the loop until `done` holds.
  void Answer(const std::function<void(GtkFileChooser*)>& act, const std::function<bool()>& done) {
    GtkFileChooser* chooser = nullptr;
    dispatcher_.RunUntil([&] { return (chooser = OpenChooser()) != nullptr; });
    // Runs between the two waits, not inside one, so act may itself turn the loop, as the save
    // test does with Pump.
    act(chooser);
    dispatcher_.RunUntil(done);
  }

  void Pump(std::chrono::milliseconds d) {
    bool over = false;
    // Capturing the local is sound because the wait below ends only after this callback has set
    // it.
    dispatcher_.PostAfter(d, [&] { over = true; });
    dispatcher_.RunUntil([&] { return over; });
  }

  GtkDispatcher dispatcher_;
  GtkFilePicker picker_;
};

}  // namespace

TEST_F(GtkFilePickerTest, OpenOffersTextFilesFirstAndACancelGivesNothing) {
  // The outer optional tells whether the callback has run, the inner one whether a path was
  // chosen. A cancel therefore ends as an outer value holding an empty inner one.
  std::optional<std::optional<fs::path>> result;
  picker_.PickOpenText([&](std::optional<fs::path> p) { result = p; });
  Answer(
      [&](GtkFileChooser* chooser) {
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
        GListModel* filters = gtk_file_chooser_get_filters(chooser);
        ASSERT_EQ(g_list_model_get_n_items(filters), 2u);
        auto* first = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
        EXPECT_STREQ(gtk_file_filter_get_name(first), "*.txt");
        // Both the item and the filter list were handed over with a reference of their own, so
        // each is released here.
        g_object_unref(first);
        g_object_unref(filters);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      },
      [&] { return result.has_value(); });
  EXPECT_FALSE(result->has_value());
}

TEST_F(GtkFilePickerTest, SaveProposesTheNameAndHandsBackThePath) {
  std::optional<std::optional<fs::path>> result;
  picker_.PickSaveText(SaveDialogOptions{"0", "Text File", ".txt"}, [&](std::optional<fs::path> p) { result = p; });
  Answer(
      [&](GtkFileChooser* chooser) {
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        char* name = gtk_file_chooser_get_current_name(chooser);
        // The proposed name is the options' "0" followed by the extension ".txt".
        EXPECT_STREQ(name, "0.txt");
        g_free(name);
        Pump(300ms);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      },
      [&] { return result.has_value(); });
  ASSERT_TRUE(result->has_value());
  EXPECT_TRUE((*result)->is_absolute());
  EXPECT_EQ((*result)->filename(), "0.txt");
}
