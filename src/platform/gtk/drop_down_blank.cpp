#include "platform/gtk/drop_down_blank.h"

#include <gtk/gtk.h>

namespace ZorvWeb::platform::gtk {

namespace {

// GTK's drop-down button holds a stack whose page "empty" is the label it shows while
// nothing is chosen.
GtkWidget* FindEmptyPage(GtkWidget* widget) {
  if (GTK_IS_STACK(widget)) {
    if (GtkWidget* page = gtk_stack_get_child_by_name(GTK_STACK(widget), "empty")) return page;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = FindEmptyPage(child)) return found;
  }
  return nullptr;
}

}  // namespace

bool BlankWhenNothingChosen(Gtk::DropDown& drop_down) {
  GtkWidget* page = FindEmptyPage(GTK_WIDGET(drop_down.gobj()));
  if (!page || !GTK_IS_LABEL(page)) return false;
  gtk_label_set_text(GTK_LABEL(page), "");
  return true;
}

}  // namespace ZorvWeb::platform::gtk
