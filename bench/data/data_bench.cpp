// The data file's start-up path (load, the autosave's watching, one save) against a raw
// Boost.JSON parse + serialise of the same bytes, and the heap a loaded profile takes against
// its bytes in the file.
//
// Each iteration reports, as counters: project_ms (start-up + save), startup_ms (the data file's
// load, the autosave's watching and the rest of start-up's model work), load_ms (the load
// alone), save_ms, anchor_ms (parse + serialise), ratio (project / anchor), heap_B_per_profile
// (heap growth after load / profiles) and file_B_per_profile (bytes of d.d / profiles).
// BM_StartupReadEntriesSave also reads every profile's option entries after the load, as a
// session that opened every profile would: the heap then holds their objects too.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"
#include "tool/data_autosave.h"
#include "tool/tool.h"

namespace {

using namespace ZorvWeb;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

void WriteFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string Num(std::size_t v) { return std::to_string(v); }

// A profile as a seller's would look: every text filled, options chosen, a proxy, a script.
EdgeControlModelPtr SampleProfile(std::size_t i) {
  auto p = std::make_shared<EdgeControlModel>();
  p->Title("店铺 " + Num(i) + " · second-hand corner");
  p->Url("https://market.example/shop/" + Num(100000 + i) + "/messages");
  p->IsE(i % 3 != 0);
  p->IsWh(i % 2 == 0);
  p->IsGpu(true);
  p->IsWebrtc(true);
  p->IsLang(i % 5 == 0);
  p->IsAi(i % 4 == 0);
  p->Zsjzw(Num(i % 24));
  p->Pt(DlistHstring::Make("Windows", static_cast<std::int32_t>(i % 3)));
  p->Sq(DlistHstring::Make("Asia/Shanghai", 8, "zh-CN", Num(i % 12)));
  p->Yy(DlistHstring::Make("zh-CN", 1));
  p->Zt(DlistHstring::Make("正常", 0));
  p->DlT(DlistHstring::Make("HTTP", 1));
  p->Dl(true);
  p->Dlid("10.0." + Num(i / 250 % 250) + "." + Num(i % 250) + "|" + Num(20000 + i % 40000) + "|user" +
          Num(i) + "|secret" + Num(i * 7919 % 100000));
  p->Add("https://proxy.example/api?key=k" + Num(i % 97) + "&num=1");
  p->Xxjcid("chat-" + Num(i));
  p->Ua("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0." +
        Num(6000 + i % 99) + ".130 Safari/537.36");
  p->IsUa(true);
  p->JSPath("/home/seller/scripts/shop" + Num(i % 20) + ".js");
  p->DCCKKEY("session" + Num(i % 13));
  p->JSName("回复脚本" + Num(i % 7));
  return p;
}

// The bytes of a d.d with `n` profiles, in the program's own format.
const std::string& DataFileBytes(std::size_t n) {
  static std::map<std::size_t, std::string> made;
  auto& bytes = made[n];
  if (bytes.empty()) {
    mytool = Tool();
    std::vector<EdgeControlModelPtr> profiles;
    for (std::size_t i = 0; i < n; ++i) profiles.push_back(SampleProfile(i));
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>(std::move(profiles)));
    mytool.mdWiewMode->CKItems(MakeVector<DlistHstring>({DlistHstring::Make("cookies", 0, "[]")}));
    bytes = mytool.ToJson();
    mytool = Tool();
  }
  return bytes;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void RunStartup(benchmark::State& state, bool read_entries) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = DataFileBytes(n);
  char tmpl[] = "/tmp/zorv-data-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  platform::sim::SimDispatcher dispatcher;
  platform::sim::SimMessageBox boxes;

  double project_ms = 0, load_ms = 0, startup_ms = 0, save_ms = 0, anchor_ms = 0, heap = 0;
  for (auto _ : state) {
    WriteFile(dir / "d.d", bytes);
    WriteFile(dir / "js.d", "[]");
    mytool = Tool();
    mytool.services = {&dispatcher, &boxes, nullptr, nullptr};
    mytool.SetExeDir(dir.string());
    const std::size_t heap_before = HeapInUse();

    // What start-up does (App::OnLaunched less the update check): the load, the autosave
    // watching the model, the option lists, the profiles' positions; then the exit's save.
    const auto t0 = Clock::now();
    mytool.Init();
    const auto loaded = Clock::now();
    auto saver = std::make_unique<DataAutosave>(dispatcher, mytool);
    mytool.InitOptionLists();
    mytool.EnsureProfiles();
    if (read_entries) {
      for (const auto& p : *mytool.mdWiewMode->Items()) {
        for (const auto* e : {&p->Pt(), &p->Sq(), &p->Yy(), &p->Zt(), &p->DlT(), &p->Ck()}) benchmark::DoNotOptimize(e);
      }
    }
    const auto started = Clock::now();
    const bool saved = mytool.SaveDataFile();
    const auto t1 = Clock::now();
    if (!saved || mytool.mdWiewMode->Items()->Size() != n) {
      state.SkipWithError("the data file did not load and save");
      break;
    }
    heap += static_cast<double>(HeapInUse() - heap_before);

    const auto t2 = Clock::now();
    {
      boost::json::value v = boost::json::parse(bytes);
      std::string text = boost::json::serialize(v);
      benchmark::DoNotOptimize(text.data());
    }
    const auto t3 = Clock::now();

    saver.reset();
    dispatcher.RunFor(std::chrono::seconds(2));  // the start-up's autosave timer, now without a saver
    mytool = Tool();
    project_ms += Ms(t1 - t0);
    load_ms += Ms(loaded - t0);
    startup_ms += Ms(started - t0);
    save_ms += Ms(t1 - started);
    anchor_ms += Ms(t3 - t2);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  fs::remove_all(dir);

  const auto avg = benchmark::Counter::kAvgIterations;
  state.counters["project_ms"] = benchmark::Counter(project_ms, avg);
  state.counters["load_ms"] = benchmark::Counter(load_ms, avg);
  state.counters["startup_ms"] = benchmark::Counter(startup_ms, avg);
  state.counters["save_ms"] = benchmark::Counter(save_ms, avg);
  state.counters["anchor_ms"] = benchmark::Counter(anchor_ms, avg);
  state.counters["ratio"] = anchor_ms > 0 ? project_ms / anchor_ms : 0;
  state.counters["heap_B_per_profile"] = benchmark::Counter(heap / static_cast<double>(n), avg);
  state.counters["file_B_per_profile"] = static_cast<double>(bytes.size()) / static_cast<double>(n);
}

void BM_StartupLoadSave(benchmark::State& state) { RunStartup(state, false); }
void BM_StartupReadEntriesSave(benchmark::State& state) { RunStartup(state, true); }

BENCHMARK(BM_StartupLoadSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StartupReadEntriesSave)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
