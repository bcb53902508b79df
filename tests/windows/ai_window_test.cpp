#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <clocale>
#include <cmath>
#include <locale>

#include "platform/sim/sim_window_host.h"
#include "tool/tool_fixture.h"
#include "windows/ai_window.h"

namespace ZorvWeb {
namespace {

namespace json = boost::json;
using platform::Rect;
using platform::sim::SimWindowHost;

const char* const kFile =
    R"({"nThreads":"8","n_gpu_layers":"-1","nCtx":"4096","maxContexts":"100","maxTokens":"256",)"
    R"("temperature":"0.700000","historyReserveTokens":"1024","tsc":"客服","qjhs":"",)"
    R"("zdzkkey":"连衣裙","zdzkkey2":"你好","customKey":"kept","replyRules":"在吗=>在的",)"
    R"("replyApiKey":"sk-old"})";

class AiWindowTest : public testing::ToolTest {
 protected:
  void WriteConfig(const std::string& text) { testing::WriteBytes(app_dir / "ZorvAIMsg/config.json", text); }
  json::object Saved() const {
    return json::parse(testing::ReadBytes(app_dir / "ZorvAIMsg/config.json")).as_object();
  }
  std::string SavedKey(const char* key) const {
    const json::object o = Saved();
    return o.contains(key) ? std::string(o.at(key).as_string()) : "(absent)";
  }
  AiWindowFields& F() { return window.Fields(); }

  SimWindowHost host{{0, 40, 1920, 1000}};
  AiWindow window{mytool, host};
};

TEST_F(AiWindowTest, ReadsEveryKeyIntoItsControl) {
  WriteConfig(kFile);
  window.LoadAiConfig();
  EXPECT_EQ(F().nThreads, 1);
  EXPECT_EQ(F().n_gpu_layers, 0);
  EXPECT_EQ(F().nCtx, 4096);
  EXPECT_EQ(F().maxContexts, 100);
  EXPECT_EQ(F().maxTokens, 256);
  EXPECT_DOUBLE_EQ(F().temperature, 0.7);
  EXPECT_EQ(F().historyReserveTokens, 1024);
  EXPECT_EQ(F().tsc, "客服");
  EXPECT_EQ(F().replyRules, "在吗=>在的");
  EXPECT_EQ(F().replyApiKey, "sk-old");
}

TEST_F(AiWindowTest, ThreadAndGpuItemsBothWays) {
  struct Case {
    const char* stored_threads;
    const char* stored_gpu;
    int threads_item;
    int gpu_item;
    const char* written_threads;
    const char* written_gpu;
  };
  const Case cases[] = {
      {"4", "-1", 0, 0, "4", "-1"},   {"6", "0", 0, 1, "4", "0"},     {"12", "20", 2, 1, "12", "0"},
      {"24", "35", 4, 1, "24", "0"},  {"32", "-1", 5, 0, "32", "-1"}, {"16abc", " -1", 3, 0, "16", "-1"},
  };
  for (const auto& c : cases) {
    WriteConfig(std::string(R"({"nThreads":")") + c.stored_threads + R"(","n_gpu_layers":")" + c.stored_gpu + "\"}");
    window.LoadAiConfig();
    EXPECT_EQ(F().nThreads, c.threads_item) << c.stored_threads;
    EXPECT_EQ(F().n_gpu_layers, c.gpu_item) << c.stored_gpu;
    ASSERT_TRUE(window.SaveAiConfig());
    EXPECT_EQ(SavedKey("nThreads"), c.written_threads);
    EXPECT_EQ(SavedKey("n_gpu_layers"), c.written_gpu);
  }
  // No thread item selected: 32. No GPU item: the key as it was read.
  WriteConfig(R"({"nThreads":"8","n_gpu_layers":"7"})");
  window.LoadAiConfig();
  F().nThreads = -1;
  F().n_gpu_layers = -1;
  ASSERT_TRUE(window.SaveAiConfig());
  EXPECT_EQ(SavedKey("nThreads"), "32");
  EXPECT_EQ(SavedKey("n_gpu_layers"), "7");
}

TEST_F(AiWindowTest, NumberBoxesAreCutTowardZeroAndAnUnusableValueKeepsTheKey) {
  const std::pair<double, const char*> cases[] = {
      {4096.9, "4096"},
      {-2.5, "-2"},
      {0, "0"},
      {-2147483648.9, "-2147483648"},
      {2147483647.5, "2147483647"},
      {2147483648.0, "512"},  // beyond a 32-bit integer: kept
      {1e300, "512"},
      {std::nan(""), "512"},  // an empty box
      {INFINITY, "512"},
  };
  for (const auto& [value, written] : cases) {
    WriteConfig(R"({"nCtx":"512","maxContexts":"512","maxTokens":"512","historyReserveTokens":"512"})");
    window.LoadAiConfig();
    F().nCtx = F().maxContexts = F().maxTokens = F().historyReserveTokens = value;
    ASSERT_TRUE(window.SaveAiConfig());
    for (const char* key : {"nCtx", "maxContexts", "maxTokens", "historyReserveTokens"}) {
      EXPECT_EQ(SavedKey(key), written) << key << " " << value;
    }
  }
  WriteConfig(R"({"temperature":"0.5"})");
  window.LoadAiConfig();
  F().temperature = std::nan("");
  ASSERT_TRUE(window.SaveAiConfig());
  EXPECT_EQ(SavedKey("temperature"), "0.5");
  // Nothing to keep: the key stays out.
  SimWindowHost other_host;
  AiWindow fresh(mytool, other_host);
  WriteConfig("{}");
  fresh.LoadAiConfig();
  ASSERT_TRUE(fresh.SaveAiConfig());
  EXPECT_EQ(SavedKey("nCtx"), "(absent)");
  EXPECT_EQ(SavedKey("temperature"), "(absent)");
}

TEST_F(AiWindowTest, TemperatureIsWrittenWithSixDecimalsAndAPointUnderACommaLocale) {
  const std::string old_c = std::setlocale(LC_ALL, nullptr);
  const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  // Without the German locale a comma is forced on the C++ side; printf's C side then stays.
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale old_cpp = std::locale::global(std::locale(std::locale::classic(), new Comma));
  const std::pair<double, const char*> cases[] = {{0.7, "0.700000"}, {1, "1.000000"}, {0.1234567, "0.123457"},
                                                  {-0.5, "-0.500000"}, {12.0000004, "12.000000"}};
  for (const auto& [value, written] : cases) {
    WriteConfig("{}");
    window.LoadAiConfig();
    F().temperature = value;
    ASSERT_TRUE(window.SaveAiConfig());
    EXPECT_EQ(SavedKey("temperature"), written) << (german ? "de_DE" : "forced comma");
  }
  std::locale::global(old_cpp);
  std::setlocale(LC_ALL, old_c.c_str());
}

TEST_F(AiWindowTest, AFailureEndsTheLoadWhereItHappens) {
  WriteConfig(kFile);
  window.LoadAiConfig();
  // nThreads read first as a JSON number: no control changes at all.
  WriteConfig(R"({"nThreads":12,"n_gpu_layers":"0","nCtx":"99","tsc":"new"})");
  window.LoadAiConfig();
  EXPECT_EQ(F().nThreads, 1);
  EXPECT_EQ(F().n_gpu_layers, 0);
  EXPECT_EQ(F().tsc, "客服");
  // A number that cannot be read: what came before it is set, nothing after.
  WriteConfig(R"({"nThreads":"16","n_gpu_layers":"0","nCtx":"x1","maxTokens":"9","tsc":"new"})");
  window.LoadAiConfig();
  EXPECT_EQ(F().nThreads, 3);
  EXPECT_EQ(F().n_gpu_layers, 1);
  EXPECT_EQ(F().nCtx, 4096);
  EXPECT_EQ(F().maxTokens, 256);
  EXPECT_EQ(F().tsc, "客服");
  // NaN in the file is no number either.
  WriteConfig(R"({"temperature":"nan","tsc":"new"})");
  window.LoadAiConfig();
  EXPECT_DOUBLE_EQ(F().temperature, 0.7);
  EXPECT_EQ(F().tsc, "客服");
  // A missing key leaves its control; the rest are read.
  WriteConfig(R"({"qjhs":"追问"})");
  window.LoadAiConfig();
  EXPECT_EQ(F().qjhs, "追问");
  EXPECT_EQ(F().nCtx, 4096);
}

TEST_F(AiWindowTest, ApplyKeepsEveryKeyItDoesNotEditFromTheLastGoodLoad) {
  WriteConfig(kFile);
  window.LoadAiConfig();
  WriteConfig("{not json");  // a later load that cannot parse leaves the object of the good one
  window.LoadAiConfig();
  F().tsc = "新的提示";
  F().replyModel = "qwen";
  ASSERT_TRUE(window.SaveAiConfig());
  const json::object o = Saved();
  EXPECT_EQ(o.at("zdzkkey").as_string(), "连衣裙");
  EXPECT_EQ(o.at("zdzkkey2").as_string(), "你好");
  EXPECT_EQ(o.at("customKey").as_string(), "kept");
  EXPECT_EQ(o.at("tsc").as_string(), "新的提示");
  EXPECT_EQ(o.at("nThreads").as_string(), "8");
  EXPECT_EQ(o.at("replyRules").as_string(), "在吗=>在的");
  EXPECT_EQ(o.at("replyModel").as_string(), "qwen");
  EXPECT_FALSE(o.contains("replyUrl"));  // absent and left empty: not added
  EXPECT_FALSE(o.contains("allowedOrigins"));
}

TEST_F(AiWindowTest, ServiceKeysAreWrittenOnlyWhenChanged) {
  WriteConfig(R"({"replyRules":["not","text"],"replyApiKey":"sk-old","zhaofindReply":"OK"})");
  window.LoadAiConfig();
  EXPECT_EQ(F().replyRules, "");
  EXPECT_EQ(F().zhaofindReply, "OK");
  F().replyApiKey = "";  // cleared by the user: written empty
  ASSERT_TRUE(window.SaveAiConfig());
  const json::object o = Saved();
  EXPECT_TRUE(o.at("replyRules").is_array());
  EXPECT_EQ(o.at("replyApiKey").as_string(), "");
  EXPECT_EQ(o.at("zhaofindReply").as_string(), "OK");
}

TEST_F(AiWindowTest, ShowingReloadsAndAFocusChangeDoesNot) {
  WriteConfig(kFile);
  window.Show();
  EXPECT_EQ(host.Bounds(), (Rect{360, 140, 1200, 800}));
  EXPECT_EQ(F().tsc, "客服");
  F().tsc = "typed, not applied";
  host.LoseFocus();
  host.Activate();  // the user comes back to the window
  window.Show();    // and a second show while it is open
  EXPECT_EQ(F().tsc, "typed, not applied");
  host.UserCloses();
  EXPECT_FALSE(host.IsVisible());
  EXPECT_FALSE(host.IsClosed());
  window.Show();
  EXPECT_EQ(F().tsc, "客服");
  window.CloseWindow(true);
  EXPECT_TRUE(host.IsClosed());
}

TEST_F(AiWindowTest, ApplyHidesOnceWrittenAndAFailedWriteIsShownWithTheWindowOpen) {
  WriteConfig(kFile);
  window.Show();
  bool committed = false;
  window.commit_edits = [&] {
    committed = true;
    F().qjhs = "从控件来";
  };
  window.Apply_Click();
  EXPECT_TRUE(committed);
  EXPECT_FALSE(host.IsVisible());
  EXPECT_EQ(SavedKey("qjhs"), "从控件来");

  std::filesystem::remove(app_dir / "ZorvAIMsg/config.json");
  std::filesystem::create_directories(app_dir / "ZorvAIMsg/config.json");  // cannot be replaced
  window.Show();
  window.Apply_Click();
  EXPECT_TRUE(host.IsVisible());
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{std::string(AiWindow::kSaveFailed) + app_dir.string() + "/ZorvAIMsg/config.json"});
}

}  // namespace
}  // namespace ZorvWeb
