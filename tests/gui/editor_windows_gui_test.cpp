// The editors (script sets, the AI service's settings) on a private display: opened, filled
// as a user would, saved and closed, with a screenshot of each.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include <fstream>
#include <iterator>

#include "platform/gtk/zdh_window_view.h"
#include "windows_gui_fixture.h"

namespace ZorvWeb {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class EditorWindowsGuiTest : public WindowsGuiTest {};

TEST_F(EditorWindowsGuiTest, ScriptSetsSelectEditSaveDeleteAndClose) {
  for (const char* name : {"店铺一", "店铺二"}) {
    auto set = std::make_shared<Jctext>();
    set->JSName(name);
    set->JSall(std::string("console.log('") + name + "');");
    set->JSall1("打开 https://www.example.test/\n等待 3");
    mytool.mdWiewMode->JctextItems()->Append(set);
  }
  platform::gtk::ZDHWindowView view(mytool);
  view.editor().Show();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_mapped() && view.window().get_width() > 0; }));
  auto* list = view.Get<Gtk::ListBox>("sets");
  ASSERT_NE(list->get_row_at_index(1), nullptr);
  EXPECT_EQ(list->get_row_at_index(2), nullptr);

  view.window().activate_action("zdh.select", Glib::Variant<Glib::ustring>::create("店铺二"));
  EXPECT_EQ(view.FieldText("JSName"), "店铺二");
  EXPECT_EQ(view.FieldText("JSall1"), "打开 https://www.example.test/\n等待 3");
  // Typed, never left: the save itself takes it.
  view.SetFieldText("JSall5", "点击 #ship");
  view.SetFieldText("JSName", "店铺三");
  Pump(300ms);
  Screenshot(view.window(), "script_sets");
  view.window().activate_action("zdh.save");
  const auto saved = boost::json::parse(ReadFile(app_dir / "js.d")).as_array();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[2].at("JSName").as_string(), "店铺三");
  EXPECT_EQ(saved[2].at("JSall5").as_string(), "点击 #ship");
  ASSERT_TRUE(RunUntil([&] { return list->get_row_at_index(2) != nullptr; }));

  view.window().activate_action("zdh.delete", Glib::Variant<Glib::ustring>::create("店铺一"));
  EXPECT_EQ(mytool.mdWiewMode->JctextItems()->Size(), 2u);
  ASSERT_TRUE(RunUntil([&] { return list->get_row_at_index(2) == nullptr; }));
  EXPECT_EQ(boost::json::parse(ReadFile(app_dir / "js.d")).as_array().size(), 3u);  // not written

  view.window().close();  // the close box only hides it
  ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
  EXPECT_FALSE(view.host().IsClosed());
  view.editor().CloseWindow(true);
  EXPECT_TRUE(view.host().IsClosed());
}

}  // namespace
}  // namespace ZorvWeb
