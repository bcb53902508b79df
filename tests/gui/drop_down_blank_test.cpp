// A drop-down with nothing chosen draws no text of its own; with a choice, the choice.

#include "platform/gtk/drop_down_blank.h"
#include "support/gui_toolkit.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

namespace {

// The texts of the labels inside `widget` that are drawn now.
void DrawnTexts(GtkWidget* widget, std::vector<std::string>& out) {
  if (GTK_IS_LABEL(widget) && gtk_widget_is_drawable(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) DrawnTexts(c, out);
}

std::vector<std::string> ShownAfterDrawing(Gtk::DropDown& drop_down) {
  for (int i = 0; i < 50 || !drop_down.get_mapped(); ++i) g_main_context_iteration(nullptr, FALSE);
  std::vector<std::string> texts;
  DrawnTexts(GTK_WIDGET(drop_down.gobj()), texts);
  return texts;
}

TEST(DropDownBlank, NothingChosenShowsAnEmptyBoxAndAChoiceShowsItself) {
  ASSERT_TRUE(ZorvWeb::testing::InitToolkitForTest());
  Gtk::Window window;
  auto names = Gtk::StringList::create({});
  Gtk::DropDown drop_down(names);
  window.set_child(drop_down);
  ASSERT_TRUE(ZorvWeb::platform::gtk::BlankWhenNothingChosen(drop_down));
  window.present();

  for (const auto& text : ShownAfterDrawing(drop_down)) EXPECT_EQ(text, "");

  names->append("店铺收藏");
  drop_down.set_selected(0);
  EXPECT_EQ(ShownAfterDrawing(drop_down), std::vector<std::string>{"店铺收藏"});

  // Emptied again: blank again.
  names->remove(0);
  drop_down.set_selected(GTK_INVALID_LIST_POSITION);
  for (const auto& text : ShownAfterDrawing(drop_down)) EXPECT_EQ(text, "");
}

}  // namespace
