/*
 * Runs Tool's start, load and save against real files in the fixture's app_dir. Init copies
 * missing files from their templates, removes leftovers of interrupted saves, then loads the data
 * file d.d and the script sets js.d. A file that loads badly is reported and copied to a ".bad-"
 * name; where reading or copying fails, later saves to that path are refused. A restart is played
 * by assigning a new Tool, after which services and folder must be set again before loading. The
 * tests check both the messages shown and the bytes and entries left on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <csignal>
#include <iostream>

#include "tool/tool.h"
#include "tool_fixture.h"

using namespace ZorvWeb;
using ZorvWeb::testing::ReadBytes;
using ZorvWeb::testing::ToolTest;
using ZorvWeb::testing::WriteBytes;
namespace fs = std::filesystem;

namespace {
// Finds the copies kept of a damaged file; rfind(..., 0) == 0 is a starts-with test. For "d.d" it
// takes "d.d.bad-..." but not the hidden ".d.d.bad-....tmp-9" of an unfinished copy. Directory
// order is unspecified, so callers check the size before they use an element.
std::vector<fs::path> BadCopies(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(name + ".bad-", 0) == 0) out.push_back(e.path());
  }
  return out;
}
}  // namespace

TEST_F(ToolTest, FirstStartCopiesTheTemplatesAndLoadsWithoutAMessage) {
  InstallTemplates();
  mytool.Init();
  EXPECT_TRUE(boxes.Shown().empty()) << (boxes.Shown().empty() ? "" : boxes.Shown()[0].text);
  EXPECT_EQ(ReadBytes(app_dir / "d.d"), ReadBytes(app_dir / "dd.d"));
  EXPECT_EQ(ReadBytes(app_dir / "js.d"), ReadBytes(app_dir / "js.dd"));
  EXPECT_EQ(ReadBytes(app_dir / "ZorvAIMsg/config.json"), ReadBytes(app_dir / "ZorvAIMsg/config.jsond"));
  EXPECT_EQ(mytool.DataFile, (app_dir / "d.d").string());
  EXPECT_TRUE(mytool.mdWiewMode->Items()->Empty());  // the default profiles come later
  EXPECT_FALSE(mytool.FindJctext("没有脚本")->JSName().empty());
  EXPECT_EQ(mytool.BrowserIcons[0], (app_dir / "Assets/img/chromes.png").string());
  EXPECT_EQ(mytool.BrowserIcons[3], (app_dir / "Assets/img/edgeh.png").string());
}

TEST_F(ToolTest, SecondStartCopiesNothingAgain) {
  InstallTemplates();
  mytool.Init();
  const std::string data = ReadBytes(app_dir / "d.d");
  // Both templates now differ from the files made at the first start. If Init copied again, d.d
  // would hold "changed" and the set "new" would be found.
  WriteBytes(app_dir / "js.dd", R"([{"JSName":"new","JSall":"","JSall1":"","JSall2":"","JSall3":"","JSall4":"","JSall5":""}])");
  WriteBytes(app_dir / "dd.d", "changed");
  mytool = Tool();
  mytool.services = {&dispatcher, &boxes, &picker, nullptr};
  mytool.SetExeDir(app_dir.string());
  mytool.Init();
  EXPECT_EQ(ReadBytes(app_dir / "d.d"), data);
  EXPECT_EQ(mytool.FindJctext("new")->JSName(), "");
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ToolTest, ADamagedDataFileIsReportedAndKeptAside) {
  InstallTemplates();
  // The text stops right after a colon, so it cannot be parsed as JSON.
  WriteBytes(app_dir / "d.d", "{\"dWiewMode\":{\"Chromeadd\":");
  mytool.Init();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"导入失败！"});
  EXPECT_TRUE(mytool.mdWiewMode->Items()->Empty());
  const auto copies = BadCopies(app_dir, "d.d");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadBytes(copies[0]), "{\"dWiewMode\":{\"Chromeadd\":");
  // The save that follows writes a good file; the user's text stays in the copy.
  ASSERT_TRUE(mytool.SaveDataFile());
  EXPECT_TRUE(mytool.FromJson(mytool.ReadFileText(mytool.DataFile), false));
  EXPECT_EQ(ReadBytes(copies[0]), "{\"dWiewMode\":{\"Chromeadd\":");
}

// The template is used when d.d is missing, not when it is empty. Zero bytes are no valid JSON, so
// the load is reported and Init leaves the file at zero bytes.
TEST_F(ToolTest, AnEmptyDataFileIsNotReplacedByTheTemplate) {
  InstallTemplates();
  WriteBytes(app_dir / "d.d", "");
  mytool.Init();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"导入失败！"});
  EXPECT_EQ(ReadBytes(app_dir / "d.d"), "");
}

// Two files are missing but one message comes: the absent data file is reported, the absent script
// set file is not. FindJctext then still returns a usable empty set instead of null.
TEST_F(ToolTest, MissingTemplatesLeaveTheFilesMissing) {
  mytool.Init();
  EXPECT_FALSE(fs::exists(app_dir / "d.d"));
  EXPECT_FALSE(fs::exists(app_dir / "js.d"));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"导入失败！"});
  EXPECT_TRUE(mytool.mdWiewMode->JctextItems()->Empty());
  EXPECT_EQ(mytool.FindJctext("没有脚本")->JSall(), "");
}

// Loading stops at "b", whose JSall is a number where a string is needed. "a" stays, and "c" is
// dropped although it is well formed. A later save would write just the loaded sets, so the whole
// original text has to be in the copy.
TEST_F(ToolTest, ScriptSetsLoadUpToTheFirstBadElement) {
  InstallTemplates();
  const std::string text =
      R"([{"JSName":"a","JSall":"1","JSall1":"","JSall2":"","JSall3":"","JSall4":"","JSall5":""},)"
      R"({"JSName":"b","JSall":2,"JSall1":"","JSall2":"","JSall3":"","JSall4":"","JSall5":""},)"
      R"({"JSName":"c","JSall":"3","JSall1":"","JSall2":"","JSall3":"","JSall4":"","JSall5":""}])";
  WriteBytes(app_dir / "js.d", text);
  mytool.Init();
  ASSERT_EQ(mytool.mdWiewMode->JctextItems()->Size(), 1u);
  EXPECT_EQ(mytool.FindJctext("a")->JSall(), "1");
  EXPECT_EQ(mytool.FindJctext("c")->JSName(), "");
  const auto copies = BadCopies(app_dir, "js.d");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadBytes(copies[0]), text);
}

// An empty array after the byte order mark is a good file with no sets, so nothing is put aside.
// Searching must not change the list either, or the empty set would be written at the next save.
TEST_F(ToolTest, ScriptSetFileWithMarkOrEmptyArray) {
  InstallTemplates();
  WriteBytes(app_dir / "js.d", "\xEF\xBB\xBF[]");
  mytool.Init();
  EXPECT_TRUE(mytool.mdWiewMode->JctextItems()->Empty());
  EXPECT_TRUE(BadCopies(app_dir, "js.d").empty());
  const auto empty = mytool.FindJctext("没有脚本");
  EXPECT_EQ(empty->JSName(), "");
  EXPECT_NE(mytool.FindJctext("没有脚本"), empty);  // a new empty set each time, never added
  EXPECT_TRUE(mytool.mdWiewMode->JctextItems()->Empty());
}

// Case and trailing spaces count, and a duplicate name gives the earlier set: "a" is at 1 and 2
// and yields 1, while "a " yields 3.
TEST_F(ToolTest, FindJctextTakesTheFirstExactMatch) {
  auto& sets = *mytool.mdWiewMode->JctextItems();
  for (const char* name : {"A", "a", "a", "a "}) {
    auto s = std::make_shared<Jctext>();
    s->JSName(name);
    sets.Append(s);
  }
  EXPECT_EQ(mytool.FindJctext("a"), sets.GetAt(1));
  EXPECT_EQ(mytool.FindJctext("A"), sets.GetAt(0));
  EXPECT_EQ(mytool.FindJctext("a "), sets.GetAt(3));
}

TEST_F(ToolTest, SaveJsdThenRestartGivesTheSameSets) {
  auto& sets = *mytool.mdWiewMode->JctextItems();
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_shared<Jctext>();
    s->JSName("set" + std::to_string(i));
    // CR LF, a lone LF, quotes and a tab must each be escaped in JSON and come back unchanged.
    s->JSall1("O|3|https://127.0.0.1/\r\nJ|2|go();\n\"quoted\"\tend");
    s->JSall5("第" + std::to_string(i));
    sets.Append(s);
  }
  ASSERT_TRUE(mytool.SaveJsd());
  const std::string saved = ReadBytes(app_dir / "js.d");
  // Pins the layout: compact, with JSName first and empty strings written out instead of left out.
  EXPECT_EQ(saved.rfind("[{\"JSName\":\"set0\",\"JSall\":\"\",\"JSall1\":", 0), 0u);
  mytool = Tool();
  mytool.services = {&dispatcher, &boxes, &picker, nullptr};
  mytool.SetExeDir(app_dir.string());
  mytool.jsdload();
  const auto& loaded = *mytool.mdWiewMode->JctextItems();
  ASSERT_EQ(loaded.Size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.GetAt(i)->JSName(), "set" + std::to_string(i));
    EXPECT_EQ(loaded.GetAt(i)->JSall1(), "O|3|https://127.0.0.1/\r\nJ|2|go();\n\"quoted\"\tend");
    EXPECT_EQ(loaded.GetAt(i)->JSall5(), "第" + std::to_string(i));
  }
  // Removing the last set must reach the disk too: the file becomes an empty array rather than
  // keeping the three old sets.
  mytool.mdWiewMode->JctextItems()->Clear();
  ASSERT_TRUE(mytool.SaveJsd());
  EXPECT_EQ(ReadBytes(app_dir / "js.d"), "[]");
}

TEST_F(ToolTest, SaveJsdReportsAFailedWrite) {
  mytool.SetExeDir((app_dir / "no-such-folder").string());
  EXPECT_FALSE(mytool.SaveJsd());
}

TEST_F(ToolTest, ReadFileTextDropsOnlyAWholeLeadingMark) {
  struct Case {
    std::string bytes, text;
  };
  // A part of a mark stays (as the characters it decodes to: bytes that are no UTF-8 are
  // replaced as they enter).
  const Case cases[] = {{"\xEF\xBB\xBF", ""}, {"\xEF\xBB\xBFx", "x"}, {"\xEF\xBBx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
                        {"x\xEF\xBB\xBF", "x\xEF\xBB\xBF"}, {std::string("a\0b\r\n", 5), std::string("a\0b\r\n", 5)}};
  // The last case gives its length, 5, because a plain literal would end at the NUL. NUL and CR LF
  // must pass through unchanged.
  for (const auto& c : cases) {
    WriteBytes(app_dir / "f", c.bytes);
    EXPECT_EQ(Tool::ReadFileText((app_dir / "f").string()), c.text);
  }
  // A missing file reads as empty text, so this result alone cannot tell it from an empty file.
  EXPECT_EQ(Tool::ReadFileText((app_dir / "missing").string()), "");
}

TEST_F(ToolTest, WriteFileTextReplacesWholeFilesPrivately) {
  const auto f = app_dir / "d.d";
  ASSERT_TRUE(Tool::WriteFileText(f.string(), "first, longer text"));
  // The second text is shorter on purpose: writing over the old bytes without cutting the file
  // would leave the tail of the first.
  ASSERT_TRUE(Tool::WriteFileText(f.string(), "second"));
  EXPECT_EQ(ReadBytes(f), "second");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(app_dir)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_FALSE(Tool::WriteFileText((app_dir / "missing/d.d").string(), "x"));
}

TEST_F(ToolTest, PageScriptSlots) {
  InstallTemplates();
  mytool.Init();
  EXPECT_EQ(mytool.Scripts[kExtraScript], "");  // no extra script file
  // These four slots keep the mark at the front of their script. It is 3 bytes long, so a size
  // above 3 proves there is text after it. The fingerprint slot must have no mark, and the extra
  // script loses its own when read from a file.
  for (auto slot : {kPageMonitorScript, kWsHookScript, kMarketApiScript, kPageHelperScript}) {
    EXPECT_EQ(mytool.Scripts[slot].rfind("\xEF\xBB\xBF", 0), 0u) << slot;
    EXPECT_GT(mytool.Scripts[slot].size(), 3u);
  }
  EXPECT_NE(mytool.Scripts[kFingerprintScript].rfind("\xEF\xBB\xBF", 0), 0u);
  EXPECT_FALSE(mytool.Scripts[kFingerprintScript].empty());

  mytool = Tool();
  mytool.services = {&dispatcher, &boxes, &picker, nullptr};
  mytool.SetExeDir(app_dir.string());
  WriteBytes(app_dir / "System.Web.WebViewWeb.dll", "\xEF\xBB\xBFwindow.extra = 1;");
  mytool.Init();
  EXPECT_EQ(mytool.Scripts[kExtraScript], "window.extra = 1;");
}

TEST_F(ToolTest, AFolderWithChineseNamesWorksLikeAnyOther) {
  const fs::path base = app_dir;
  app_dir = base / "卖家 工具" / "程序";
  fs::create_directories(app_dir);
  mytool.SetExeDir(app_dir.string());
  InstallTemplates();
  mytool.Init();
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_TRUE(fs::exists(app_dir / "d.d"));
  EXPECT_TRUE(mytool.SaveDataFile());
  EXPECT_TRUE(mytool.SaveJsd());
  app_dir = base;  // cleaned up by the fixture
}

namespace {

// The folder's entries other than `except`, so a test sees every file a save left behind.
std::vector<std::string> OtherEntries(const fs::path& dir, const std::string& except) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != except) out.push_back(e.path().filename().string());
  }
  return out;
}

// Lowers the largest file this process may write, so writing more fails with EFBIG as on a
// full disk; root is bound by it too.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so that a
    // write past it returns an error to the code under test.
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old_;
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without special rights.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Undoes the steps in reverse: the limit goes back up before the signal regains its old handler,
  // so no write meets the low limit with the default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

}  // namespace

// Each kind gets its own folder, named by its enum value ("0" for kFolder), and a new Tool, so a
// refusal from one case cannot carry over to the next. Init must show two messages, the failed
// load and then the path with the notice that this run will not save. After a refused save the
// entry must be what it was before.
TEST_F(ToolTest, ADataFileThatCannotBeReadAndKeptIsNeverWrittenOver) {
  enum Kind { kFolder, kFifo, kLinkToDevZero, kNoRights, kNoRoomForTheCopy };
  struct Case {
    const char* name;
    Kind kind;
  };
  const Case cases[] = {{"a folder", kFolder},
                        {"a FIFO nobody writes", kFifo},
                        {"a link to /dev/zero", kLinkToDevZero},
                        {"mode 000", kNoRights},
                        {"damaged, and no room for the copy", kNoRoomForTheCopy}};
  // 13 characters plus 4096 spaces make 4109 bytes, well over the 1024 the limit allows, so the
  // copy cannot be completed. Reading is not bound by that limit, so the file is still found to be
  // damaged.
  const std::string damaged = "{\"dWiewMode\":" + std::string(4096, ' ');
  const std::string good = Tool().ToJson();
  for (const auto& c : cases) {
    if (c.kind == kNoRights && ::geteuid() == 0) {
      std::cout << "[ note ] skipping \"" << c.name << "\": root reads any file; the other cases cover it\n";
      continue;
    }
    SCOPED_TRACE(c.name);
    const fs::path dir = app_dir / std::to_string(c.kind);
    fs::create_directories(dir);
    const fs::path d = dir / "d.d";
    mytool = Tool();
    mytool.services = {&dispatcher, &boxes, &picker, nullptr};
    mytool.SetExeDir(dir.string());
    boxes.Clear();
    switch (c.kind) {
      case kFolder:
        fs::create_directory(d);
        break;
      case kFifo:
        ASSERT_EQ(::mkfifo(d.c_str(), 0600), 0);
        break;
      case kLinkToDevZero:
        fs::create_symlink("/dev/zero", d);
        break;
      case kNoRights:
        WriteBytes(d, good);
        fs::permissions(d, fs::perms::none);
        break;
      case kNoRoomForTheCopy:
        WriteBytes(d, damaged);
        break;
    }
    if (c.kind == kNoRoomForTheCopy) {
      // The limit ends with this block. SaveDataFile below runs with room to write again and must
      // still refuse, so the refusal has to be remembered from Init.
      FileSizeLimit limit(1024);
      mytool.Init();
    } else {
      mytool.Init();  // returns: nothing is waited on or read without end
    }

    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "导入失败！");
    EXPECT_NE(texts[1].find(d.string()), std::string::npos) << texts[1];
    EXPECT_NE(texts[1].find("本次运行不会保存"), std::string::npos) << texts[1];
    EXPECT_FALSE(mytool.SaveRefusal(mytool.DataFile).empty());

    // The model works on; only the saves are refused.
    mytool.mdWiewMode->Width(1234);
    EXPECT_EQ(mytool.mdWiewMode->Width(), 1234);
    EXPECT_FALSE(mytool.SaveDataFile());
    switch (c.kind) {
      case kFolder:
        // symlink_status looks at the entry itself without following a link, so a save that
        // swapped it for a regular file would show. It also avoids opening the FIFO, which could
        // block.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(d)));
        break;
      case kFifo:
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d)));
        break;
      case kLinkToDevZero:
        EXPECT_EQ(fs::read_symlink(d), "/dev/zero");
        break;
      case kNoRights:
        // The right to read is given back so that the test can compare the bytes.
        fs::permissions(d, fs::perms::owner_read);
        EXPECT_EQ(ReadBytes(d), good);
        break;
      case kNoRoomForTheCopy:
        EXPECT_EQ(ReadBytes(d), damaged);
        break;
    }
    EXPECT_EQ(OtherEntries(dir, "d.d"), std::vector<std::string>{});  // no copy, no temporary file
  }
}

// Saving must not replace the link by a regular file. With no target yet, the load is reported as
// failed, but the save is allowed and creates the target: a missing file holds nothing that could
// be lost.
TEST_F(ToolTest, ALinkedDataFileIsWrittenThroughToItsTarget) {
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "link to a file" : "link to a file not yet made");
    const fs::path dir = app_dir / (target_exists ? "a" : "b");
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "store");
    if (target_exists) WriteBytes(dir / "store/real.d", Tool().ToJson());
    // A relative target is resolved from the link's own folder, here app, and not from the working
    // directory.
    fs::create_symlink("../store/real.d", dir / "app/d.d");
    mytool = Tool();
    mytool.services = {&dispatcher, &boxes, &picker, nullptr};
    mytool.SetExeDir((dir / "app").string());
    boxes.Clear();
    mytool.Init();
    EXPECT_EQ(MessageTexts(), target_exists ? std::vector<std::string>{} : std::vector<std::string>{"导入失败！"});
    mytool.mdWiewMode->Width(4321);
    ASSERT_TRUE(mytool.SaveDataFile());
    ASSERT_TRUE(fs::is_symlink(dir / "app/d.d"));
    EXPECT_EQ(fs::read_symlink(dir / "app/d.d"), "../store/real.d");
    const auto saved = boost::json::parse(ReadBytes(dir / "store/real.d"));
    // Width is set as a number but stored as a JSON string.
    EXPECT_EQ(saved.at("dWiewMode").at("Width").as_string(), "4321");
    EXPECT_EQ(OtherEntries(dir / "store", "real.d"), std::vector<std::string>{});
  }
}

// A leftover's name is a dot, the name of a saved file, ".tmp-" and digits up to the end. A
// ".bad-" stamp of date and time, with or without a counter such as "-2", may stand before
// ".tmp-".
TEST_F(ToolTest, StartRemovesOnlyTheTemporaryFilesOfKilledSaves) {
  InstallTemplates();
  const std::vector<std::string> stale = {".d.d.tmp-123", ".d.d.tmp-4294967295", ".d.d.bad-20260101-000000.tmp-9",
                                          ".d.d.bad-20260101-000000-2.tmp-10", ".js.d.tmp-42",
                                          "ZorvAIMsg/.config.json.tmp-5"};
  // Each name breaks the pattern in one place: a letter after the digits, no leading dot, no
  // digits, the template's name dd.d, extra text in front or behind, a malformed stamp, a second
  // number.
  const std::vector<std::string> kept = {".d.d.tmp-12a", "d.d.tmp-1",   ".d.d.tmp-",     ".dd.d.tmp-1",
                                         "x.d.d.tmp-1",  ".d.d.tmp-1.x", ".d.d.bad-x.tmp-1", ".d.d.tmp-1-2"};
  for (const auto& name : stale) WriteBytes(app_dir / name, "half a save");
  for (const auto& name : kept) WriteBytes(app_dir / name, "someone else's");
  fs::create_directory(app_dir / ".d.d.tmp-77");                    // a folder is not ours
  fs::create_symlink(app_dir / "dd.d", app_dir / ".d.d.tmp-78");     // nor is a link
  mytool.Init();
  EXPECT_TRUE(boxes.Shown().empty());
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(app_dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(ReadBytes(app_dir / name), "someone else's") << name;
  EXPECT_TRUE(fs::is_directory(app_dir / ".d.d.tmp-77"));
  EXPECT_TRUE(fs::is_symlink(app_dir / ".d.d.tmp-78"));
  EXPECT_EQ(ReadBytes(app_dir / "dd.d"), ReadBytes(app_dir / "d.d"));  // the link's target is untouched
}

// Refusals are kept per path: js.d cannot be saved, while d.d still can. Getting past Init also
// shows that it does not wait for a writer on the FIFO.
TEST_F(ToolTest, AnUnreadableScriptSetFileIsLeftAlone) {
  InstallTemplates();
  ASSERT_EQ(::mkfifo((app_dir / "js.d").c_str(), 0600), 0);
  mytool.Init();
  const auto texts = MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("js.d"), std::string::npos);
  EXPECT_TRUE(mytool.mdWiewMode->JctextItems()->Empty());
  EXPECT_FALSE(mytool.SaveJsd());
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(app_dir / "js.d")));
  EXPECT_TRUE(mytool.SaveDataFile());  // the data file is another matter
}

TEST_F(ToolTest, OneStringInAnotherEncodingCostsNeitherFileItsLoad) {
  InstallTemplates();
  {
    Tool other;
    for (const char* title : {"x", "店铺"}) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Title(title);
      other.mdWiewMode->Items()->Append(p);
    }
    std::string data = other.ToJson();
    // Replaces the 3 characters of "x" with its quotes by a quoted pair of bytes that is not valid
    // UTF-8. Each byte becomes one U+FFFD, hence the two in the expected title, and the quotes
    // around them keep the JSON intact.
    data.replace(data.find("\"x\""), 3, "\"\xB4\xED\"");  // GBK bytes
    WriteBytes(app_dir / "d.d", data);
  }
  WriteBytes(app_dir / "js.d",
             "[{\"JSName\":\"a\",\"JSall\":\"\xC3\xDC\",\"JSall1\":\"\",\"JSall2\":\"\",\"JSall3\":\"\",\"JSall4\":\"\","
             "\"JSall5\":\"\"},{\"JSName\":\"b\",\"JSall\":\"2\",\"JSall1\":\"\",\"JSall2\":\"\",\"JSall3\":\"\","
             "\"JSall4\":\"\",\"JSall5\":\"\"}]");
  mytool.Init();
  // The streamed text is evaluated only when the check fails, and then there is at least one
  // message to index.
  EXPECT_TRUE(boxes.Shown().empty()) << MessageTexts()[0];
  const auto& items = *mytool.mdWiewMode->Items();
  ASSERT_EQ(items.Size(), 2u);
  EXPECT_EQ(items.GetAt(0)->Title(), "\uFFFD\uFFFD");
  EXPECT_EQ(items.GetAt(1)->Title(), "店铺");
  ASSERT_EQ(mytool.mdWiewMode->JctextItems()->Size(), 2u);
  EXPECT_EQ(mytool.FindJctext("a")->JSall(), "\uFFFD\uFFFD");
  EXPECT_EQ(mytool.FindJctext("b")->JSall(), "2");
  // Replaced characters do not count as damage, so no copy is made of either file.
  EXPECT_TRUE(BadCopies(app_dir, "d.d").empty());
  EXPECT_TRUE(BadCopies(app_dir, "js.d").empty());
}
