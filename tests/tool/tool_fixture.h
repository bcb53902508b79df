#pragma once
// A fresh global state per test, wired to the sim backend, with an application folder of its
// own in a temporary directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_file_picker.h"
#include "platform/sim/sim_message_box.h"
#include "tool/tool.h"

namespace ZorvWeb::testing {

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    mytool.services = {&dispatcher, &boxes, &picker, nullptr};
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/zorv-app-XXXXXX";
    app_dir = ::mkdtemp(tmpl);
    mytool.SetExeDir(app_dir.string());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(app_dir, ec);
    // Drops the pointers to the simulated services before those members are destroyed.
    mytool = Tool();
  }

  // Copies the shipped templates into the test's application folder.
  void InstallTemplates() {
    const std::filesystem::path src = std::filesystem::path(ZORV_SOURCE_DIR) / "assets/app";
    for (const char* rel : {"dd.d", "js.dd", "ZorvAIMsg/config.jsond"}) {
      if (std::filesystem::exists(src / rel)) WriteBytes(app_dir / rel, ReadBytes(src / rel));
    }
  }

  // `count` profiles as the model's list, each with its position as Index and shown; `fill`
  // sets the rest of profile `i` (and may change those two).
  void SetProfiles(int count, const std::function<void(EdgeControlModel&, int)>& fill = {}) {
    std::vector<EdgeControlModelPtr> profiles;
    for (int i = 0; i < count; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Index(i);
      p->IsE(true);
      if (fill) fill(*p, i);
      profiles.push_back(p);
    }
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>(profiles));
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes.Shown()) out.push_back(b.text);
    return out;
  }

  platform::sim::SimDispatcher dispatcher;
  platform::sim::SimMessageBox boxes;
  platform::sim::SimFilePicker picker{dispatcher};
  std::filesystem::path app_dir;
};

}  // namespace ZorvWeb::testing
