// Handlers of the model's change events: order, and what a handler may do while it is raised.

#include "model/observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/dlist_hstring.h"
#include "model/observable_vector.h"

using namespace ZorvWeb;

namespace {

// Lets a test raise a name of its choice from outside the class.
class Probe final : public Observable {
 public:
  void Fire(const char* name) { Raise(name); }
};

// Three handlers "a", "b", "c" connected in that order, each logging "<handler>:<name>"; a
// case adds what one of them does while it runs.
struct Rig {
  // Held by pointer so that a handler can destroy the object in the middle of a raise.
  std::unique_ptr<Probe> probe = std::make_unique<Probe>();
  std::vector<std::string> log;
  std::vector<Connection> conns;
  // Runs after the handler's own log entry, so a handler is logged before whatever it causes.
  std::function<void(const std::string& who, const std::string& name)> during;

  Rig() {
    // The cases rely on this order: conns[0] is a, conns[1] is b and conns[2] is c.
    for (const char* who : {"a", "b", "c"}) conns.push_back(Connect(who));
  }
  Connection Connect(const std::string& who) {
    // `who` is copied because the handler outlives the argument. `this` is captured too, so a Rig
    // must stay where it was built.
    return probe->OnPropertyChanged([this, who](const std::string& name) {
      log.push_back(who + ":" + name);
      if (during) during(who, name);
    });
  }
  std::vector<std::string> Fire(const char* name) {
    // Handlers that raise again must call probe->Fire and not this method, which would wipe the
    // outer raise's entries.
    log.clear();
    probe->Fire(name);
    return log;
  }
};

using Log = std::vector<std::string>;

}  // namespace

TEST(ObservableHandlers, RunInTheOrderTheyWereConnected) {
  Rig rig;
  EXPECT_EQ(rig.Fire("X"), (Log{"a:X", "b:X", "c:X"}));
  EXPECT_EQ(rig.probe->HandlerCount(), 3u);
}

TEST(ObservableHandlers, WhatAHandlerDoesWhileRaised) {
  struct Case {
    const char* what;
    std::function<void(Rig&, const std::string& who, const std::string& name)> during;
    Log first, second;
    std::size_t handlers_after;
  };
  const std::vector<Case> cases = {
      {"a disconnects itself",
       [](Rig& r, const std::string& who, const std::string&) {
         if (who == "a") r.conns[0].Disconnect();
       },
       {"a:X", "b:X", "c:X"},
       {"b:Y", "c:Y"},
       2},
      {"a disconnects itself, then still uses what it holds",
       [](Rig& r, const std::string& who, const std::string&) {
         if (who != "a") return;
         r.conns[0].Disconnect();
         r.log.push_back(who + " left");
       },
       {"a:X", "a left", "b:X", "c:X"},
       {"b:Y", "c:Y"},
       2},
      {"a disconnects itself and connects d: d runs from the next raise on, last",
       [](Rig& r, const std::string& who, const std::string& name) {
         if (who != "a" || name != "X") return;
         r.conns[0].Disconnect();
         r.conns.push_back(r.Connect("d"));
       },
       {"a:X", "b:X", "c:X"},
       {"b:Y", "c:Y", "d:Y"},
       3},
      {"b disconnects c, which has not run yet",
       [](Rig& r, const std::string& who, const std::string&) {
         if (who == "b") r.conns[2].Disconnect();
       },
       {"a:X", "b:X"},
       {"a:Y", "b:Y"},
       2},
      {"c disconnects a, which already ran",
       [](Rig& r, const std::string& who, const std::string&) {
         if (who == "c") r.conns[0].Disconnect();
       },
       {"a:X", "b:X", "c:X"},
       {"b:Y", "c:Y"},
       2},
      {"b disconnects everyone, itself included",
       [](Rig& r, const std::string& who, const std::string&) {
         if (who == "b")
           for (auto& c : r.conns) c.Disconnect();
       },
       {"a:X", "b:X"},
       {},
       0},
      {"a connects d once: d runs from the next raise on, last",
       [](Rig& r, const std::string& who, const std::string& name) {
         if (who == "a" && name == "X") r.conns.push_back(r.Connect("d"));
       },
       {"a:X", "b:X", "c:X"},
       {"a:Y", "b:Y", "c:Y", "d:Y"},
       4},
      {"a raises again from inside: the inner raise runs whole first",
       [](Rig& r, const std::string& who, const std::string& name) {
         if (who == "a" && name != "inner") r.probe->Fire("inner");
       },
       {"a:X", "a:inner", "b:inner", "c:inner", "b:X", "c:X"},
       {"a:Y", "a:inner", "b:inner", "c:inner", "b:Y", "c:Y"},
       3},
      {"a connects d, then raises: the inner raise already reaches d",
       [](Rig& r, const std::string& who, const std::string& name) {
         if (who == "a" && name == "X") {
           r.conns.push_back(r.Connect("d"));
           r.probe->Fire("inner");
         }
       },
       {"a:X", "a:inner", "b:inner", "c:inner", "d:inner", "b:X", "c:X"},
       {"a:Y", "b:Y", "c:Y", "d:Y"},
       4},
      {"an inner raise from b disconnects c: the outer raise skips it too",
       [](Rig& r, const std::string& who, const std::string& name) {
         if (who == "b" && name == "X") r.probe->Fire("inner");
         if (who == "a" && name == "inner") r.conns[2].Disconnect();
       },
       {"a:X", "b:X", "a:inner", "b:inner"},
       {"a:Y", "b:Y"},
       2},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.during = [&rig, &c](const std::string& who, const std::string& name) { c.during(rig, who, name); };
    EXPECT_EQ(rig.Fire("X"), c.first) << c.what;
    EXPECT_EQ(rig.Fire("Y"), c.second) << c.what;
    EXPECT_EQ(rig.probe->HandlerCount(), c.handlers_after) << c.what;
  }
}

TEST(ObservableHandlers, AHandlerConnectedAfterOthersLeftRunsLast) {
  Rig rig;
  const Connection old_a = rig.conns[0];
  rig.conns[0].Disconnect();
  rig.conns.push_back(rig.Connect("d"));
  EXPECT_EQ(rig.Fire("X"), (Log{"b:X", "c:X", "d:X"}));
  for (auto& c : rig.conns) c.Disconnect();
  EXPECT_EQ(rig.probe->HandlerCount(), 0u);
  EXPECT_EQ(rig.Fire("X"), Log{});
  // Emptied, the list takes handlers again, in order, and each disconnects alone.
  const Connection e = rig.Connect("e"), f = rig.Connect("f");
  EXPECT_EQ(rig.Fire("Y"), (Log{"e:Y", "f:Y"}));
  Connection(f).Disconnect();
  EXPECT_TRUE(e.Connected());
  EXPECT_FALSE(f.Connected());
  // A connection to a handler long gone does not reach the one now in its place.
  EXPECT_FALSE(old_a.Connected());
  Connection(old_a).Disconnect();
  EXPECT_EQ(rig.Fire("Z"), (Log{"e:Z"}));
}

// Handler a destroys the probe while its raise is running. b and c must still be called, so the
// raise can't depend on the object staying alive. The log is safe to write because it belongs to
// the rig.
TEST(ObservableHandlers, AHandlerThatDestroysTheObjectLetsTheRaiseFinish) {
  Rig rig;
  rig.during = [&rig](const std::string& who, const std::string&) {
    if (who == "a") rig.probe.reset();
  };
  EXPECT_EQ(rig.Fire("X"), (Log{"a:X", "b:X", "c:X"}));
  for (auto& c : rig.conns) {
    EXPECT_FALSE(c.Connected());
    c.Disconnect();  // harmless once the object is gone
  }
}

TEST(ObservableHandlers, AScopedConnectionEndsWithItsScope) {
  Probe probe;
  int calls = 0;
  {
    ScopedConnection scoped = probe.OnPropertyChanged([&](const std::string&) { ++calls; });
    probe.Fire("X");
    EXPECT_EQ(probe.HandlerCount(), 1u);
  }
  EXPECT_EQ(probe.HandlerCount(), 0u);
  probe.Fire("X");
  EXPECT_EQ(calls, 1);

  // Given another connection, it lets the first one go; a copy of a connection ends the same slot.
  int first = 0, second = 0;
  ScopedConnection scoped = probe.OnPropertyChanged([&](const std::string&) { ++first; });
  // The assignment ends the first connection before the next raise, which is why `first` stays 0.
  scoped = probe.OnPropertyChanged([&](const std::string&) { ++second; });
  probe.Fire("X");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  Connection plain = probe.OnPropertyChanged([&](const std::string&) { ++first; });
  Connection copy = plain;
  copy.Disconnect();
  EXPECT_FALSE(plain.Connected());
  // The one handler left is the one `scoped` holds.
  EXPECT_EQ(probe.HandlerCount(), 1u);
}

TEST(ObservableHandlers, AScopedConnectionOutlivingTheObjectIsHarmless) {
  auto entry = DlistHstring::Make("e");
  ScopedConnection scoped = entry->OnPropertyChanged([](const std::string&) {});
  entry.reset();
  EXPECT_FALSE(scoped.Connected());
}

TEST(ObservableVectorHandlers, SameRulesForListChanges) {
  auto list = MakeVector<DlistHstring>();
  std::vector<std::string> log;
  // Declared ahead of the handlers because the first one captures `a` and `c` by reference, before
  // either is assigned.
  Connection a, b, c;
  a = list->OnVectorChanged([&](VectorChange, std::size_t i) {
    log.push_back("a" + std::to_string(i));
    a.Disconnect();
    c.Disconnect();
  });
  b = list->OnVectorChanged([&](VectorChange, std::size_t i) {
    log.push_back("b" + std::to_string(i));
    // Only the first insertion appends again; without the check each append would cause another.
    if (i == 0) list->Append(DlistHstring::Make("inner"));
  });
  c = list->OnVectorChanged([&](VectorChange, std::size_t i) { log.push_back("c" + std::to_string(i)); });
  list->Append(DlistHstring::Make("outer"));
  list->Append(DlistHstring::Make("last"));
  // Adding "outer" logs a0, and a then removes itself and c. b logs b0 and appends "inner" at
  // index 1, which logs b1 from within. "last" lands at index 2 and reaches b alone.
  EXPECT_EQ(log, (Log{"a0", "b0", "b1", "b2"}));
}
