// The editors (script sets, the AI service's settings) on a private display: opened, filled
// as a user would, saved and closed, with a screenshot of each.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <boost/json.hpp>

#include <fstream>
#include <iterator>

#include "platform/gtk/ai_window_view.h"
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

TEST_F(EditorWindowsGuiTest, AiSettingsShowTheFileTakeTheEditsAndApplyHides) {
  std::filesystem::create_directories(app_dir / "ZorvAIMsg");
  std::ofstream(app_dir / "ZorvAIMsg/config.json")
      << R"({"nThreads":"6","n_gpu_layers":"-1","nCtx":"4096","maxContexts":"100","maxTokens":"256",)"
      << R"("temperature":"0.700000","historyReserveTokens":"1024","tsc":"你是闲鱼卖家的客服助手。","qjhs":"",)"
      << R"("zdzkkey":"连衣裙","zdzkkey2":"你好，看看这件","replyApiKey":"sk-secret","replyRules":"在吗=>在的"})";
  platform::gtk::AiWindowView view(mytool);
  view.settings().Show();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_mapped() && view.window().get_width() > 0; }));
  EXPECT_EQ(view.Get<Gtk::ComboBoxText>("nThreads")->get_active_text(), "4");
  EXPECT_EQ(view.Get<Gtk::ComboBoxText>("n_gpu_layers")->get_active_id(), "-1");
  EXPECT_EQ(view.Get<Gtk::SpinButton>("nCtx")->get_value_as_int(), 4096);
  EXPECT_EQ(view.Text("tsc"), "你是闲鱼卖家的客服助手。");
  EXPECT_EQ(view.Text("replyApiKey"), "sk-secret");

  view.Get<Gtk::ComboBoxText>("nThreads")->set_active(3);
  view.Get<Gtk::ComboBoxText>("n_gpu_layers")->set_active(1);
  view.Get<Gtk::SpinButton>("nCtx")->set_text("8192");  // typed, not entered
  view.Get<Gtk::SpinButton>("temperature")->set_value(0.35);
  view.SetText("qjhs", "回答不超过两句话");
  view.SetText("replyRules", "在吗=>在的\n包邮吗=>包邮");
  Pump(300ms);
  Screenshot(view.window(), "ai_settings");
  auto adjustment = view.Get<Gtk::ScrolledWindow>("scroll")->get_vadjustment();
  adjustment->set_value(adjustment->get_upper());
  Pump(300ms);
  Screenshot(view.window(), "ai_settings_service");  // the key masked
  view.window().activate_action("ai.apply");
  EXPECT_FALSE(view.window().get_visible());
  const auto saved = boost::json::parse(ReadFile(app_dir / "ZorvAIMsg/config.json")).as_object();
  EXPECT_EQ(saved.at("nThreads").as_string(), "16");
  EXPECT_EQ(saved.at("n_gpu_layers").as_string(), "0");
  EXPECT_EQ(saved.at("nCtx").as_string(), "8192");
  EXPECT_EQ(saved.at("temperature").as_string(), "0.350000");
  EXPECT_EQ(saved.at("qjhs").as_string(), "回答不超过两句话");
  EXPECT_EQ(saved.at("replyRules").as_string(), "在吗=>在的\n包邮吗=>包邮");
  EXPECT_EQ(saved.at("zdzkkey2").as_string(), "你好，看看这件");
  EXPECT_EQ(saved.at("replyApiKey").as_string(), "sk-secret");

  view.settings().Show();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_visible(); }));
  view.window().close();  // the close box only hides it
  ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
  EXPECT_FALSE(view.host().IsClosed());
  view.settings().CloseWindow(true);
  EXPECT_TRUE(view.host().IsClosed());
}

}  // namespace
}  // namespace ZorvWeb
