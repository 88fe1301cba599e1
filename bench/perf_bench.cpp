// What the plug-in adds to a script call and to a service event, measured
// in-process with a browser-like host (bench_browser.h: NPN_MemAlloc is plain
// malloc) and a service backend that answers a constant at once.
//
// Calls, per method shape (Call/<shape>/<level>):
//   invoke    the scriptable object's invoke, as the browser calls it;
//   direct    the same CPlCorvelle operation, called with ready texts;
//   library   the libQor stand-in's Execute with the same command and texts;
//   simulated invoke against the simulated service instead of the constant
//             backend (what the page runner's figures include; scripts/bench.sh
//             gives it the benchmark page's scenario).
// Each reports, besides its time, the heap blocks and NPN_MemAlloc blocks of
// one call (counted outside the timed loop).
//
// Events (Events/<callback>/<pattern>): OnEvent on the library's thread to the
// page callback on the plug-in thread (this program's main thread), by
// function object or by function name, at a steady 1,000 events/s or in
// bursts of 256; latency percentiles from the raise to the callback.
//
// The library's log output is off (QOR_LOG=0), as on a device in service.
//
//   corvelle_perf_bench [Google Benchmark options]
//   corvelle_perf_bench --instructions SHAPE LEVEL COUNT   (for callgrind)
//   corvelle_perf_bench --instructions Events by_object|by_name COUNT
#include <benchmark/benchmark.h>
#include <qor/standin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "bench_browser.h"
#include "bench_service.h"
#include "script/InstanceService.h"
#include "service/CPlCorvelle.h"

namespace {

using corvelle::bench::BenchBrowser;
using corvelle::bench::ConstantBackend;
using corvelle::bench::PlainClient;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- the page

struct Page {
  std::shared_ptr<ConstantBackend> backend = std::make_shared<ConstantBackend>();
  std::unique_ptr<BenchBrowser> browser;
  NPP npp = nullptr;
  NPObject* scriptable = nullptr;
  NSPlCorvelle::CPlCorvelle* service = nullptr;
  std::unique_ptr<PlainClient> client;
};

Page& ThePage() {
  static Page* const page = [] {
    auto* created = new Page();
    qor::standin::SetBackend(created->backend);
    // The backend raises events on the channel opened last: the instance's.
    created->client = std::make_unique<PlainClient>();
    created->browser = std::make_unique<BenchBrowser>();
    created->npp = created->browser->NewInstance();
    created->scriptable = created->browser->ScriptableObject(created->npp);
    created->service = ServiceOf(created->npp);
    return created;
  }();
  return *page;
}

// ---------------------------------------------------------------- call shapes

using corvelle::bench::NumberArg;
using corvelle::bench::StringArg;

// Texts as the operations take them.
char kA[] = "a";
char kB[] = "b";
char kC[] = "c";
char kD[] = "d";
char kE[] = "e";

struct Shape {
  const char* name;    // label in the benchmark name
  const char* method;  // script method
  std::vector<NPVariant> args;
  const char* command;  // the command sent; null: answered by the plug-in
  std::string answer;   // what the constant backend answers
  std::function<void(NSPlCorvelle::CPlCorvelle&, char* buffer, std::string* text)> direct;
  std::function<std::string(PlainClient&)> library;
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"GetPluginInfo",
       "GetPluginInfo",
       {NumberArg(0)},
       nullptr,
       "",
       [](NSPlCorvelle::CPlCorvelle& s, char* buffer, std::string*) {
         s.GetPluginInfo(nullptr, static_cast<_PL_CMN_INFO>(0), buffer);
       },
       nullptr},
      {"GetEpochTime",
       "GetEpochTime",
       {},
       "GetEpochTime",
       "A1765584000",
       [](NSPlCorvelle::CPlCorvelle& s, char* buffer, std::string*) {
         s.GetEpochTime(nullptr, buffer);
       },
       [](PlainClient& c) { return c.Execute("GetEpochTime", "0", "0", "0", "0"); }},
      {"GetCategory",
       "GetCategory",
       {StringArg("a"), StringArg("b"), StringArg("c"), StringArg("d")},
       "GetCategory",
       "A" + std::string(255, 'x'),
       [](NSPlCorvelle::CPlCorvelle& s, char* buffer, std::string*) {
         s.GetCategory(nullptr, kA, kB, kC, kD, buffer);
       },
       [](PlainClient& c) { return c.Execute("GetCategory", "a", "b", "c", "d"); }},
      {"GetBookmarkInfo",
       "GetBookmarkInfo",
       {},
       "GetBookmarkInfo",
       "A" + std::string(4096, 'b'),
       [](NSPlCorvelle::CPlCorvelle& s, char*, std::string* text) {
         text->clear();
         s.GetBookmarkInfo(nullptr, text);
       },
       [](PlainClient& c) { return c.Execute("GetBookmarkInfo", "0", "0", "0", "0"); }},
      // Numbers where the command takes texts: each written as its "%d" text.
      {"SetOption",
       "SetOption",
       {NumberArg(1), NumberArg(2.5), NumberArg(-3)},
       "SetOption",
       "I0",
       [](NSPlCorvelle::CPlCorvelle& s, char*, std::string*) {
         char one[] = "1", two[] = "2", minusThree[] = "-3";
         s.SetOption(nullptr, one, two, minusThree);
       },
       [](PlainClient& c) { return c.Execute("SetOption", "1", "2", "-3", ""); }},
      {"SyncDB",
       "SyncDB",
       {StringArg("a"), StringArg("b"), StringArg("c"), StringArg("d"), StringArg("e")},
       "SyncDB",
       "I0",
       [](NSPlCorvelle::CPlCorvelle& s, char*, std::string*) {
         s.SyncDB(nullptr, kA, kB, kC, kD, kE);
       },
       [](PlainClient& c) {
         return c.Execute("SyncDB", "a", "b", "c", "d", "e", "", "", "", "", "");
       }},
  };
  return shapes;
}

enum class Level { kInvoke, kDirect, kLibrary, kSimulated };

constexpr std::pair<Level, const char*> kLevels[] = {{Level::kInvoke, "invoke"},
                                                     {Level::kDirect, "direct"},
                                                     {Level::kLibrary, "library"},
                                                     {Level::kSimulated, "simulated"}};

// One call of `shape` at `level`.
inline void CallOnce(const Shape& shape, Level level, NPIdentifier method, char* buffer,
                     std::string* text) {
  Page& page = ThePage();
  switch (level) {
    case Level::kInvoke:
    case Level::kSimulated: {
      NPVariant result;
      result.type = NPVariantType_Void;
      NPObject* object = page.scriptable;
      object->_class->invoke(object, method, shape.args.data(),
                             static_cast<uint32_t>(shape.args.size()), &result);
      // The browser takes the result over and releases it.
      BenchBrowser::ReleaseVariantValue(&result);
      break;
    }
    case Level::kDirect:
      shape.direct(*page.service, buffer, text);
      break;
    case Level::kLibrary:
      benchmark::DoNotOptimize(shape.library(*page.client));
      break;
  }
}

// Runs `work` (`units` calls or events) with allocation counting on and
// reports heap and NPN_MemAlloc blocks per unit.
template <typename Work>
void CountAllocations(benchmark::State& state, int units, Work work) {
  const uint64_t npnBefore = BenchBrowser::MemAllocCount();
  corvelle::bench::SetHeapCounting(true);
  const auto heapBefore = corvelle::bench::CurrentHeapCounts();
  work();
  const auto heapAfter = corvelle::bench::CurrentHeapCounts();
  corvelle::bench::SetHeapCounting(false);
  if (corvelle::bench::HeapCountingAvailable()) {
    state.counters["heap_allocs"] =
        static_cast<double>(heapAfter.allocations - heapBefore.allocations) / units;
  }
  state.counters["npn_blocks"] =
      static_cast<double>(BenchBrowser::MemAllocCount() - npnBefore) / units;
}

void BM_Call(benchmark::State& state, const Shape* shape, Level level) {
  Page& page = ThePage();
  const NPIdentifier method = BenchBrowser::Id(shape->method);
  // The simulated service answers on its own; the constant backend is back after.
  if (level == Level::kSimulated) qor::standin::SetBackend(nullptr);
  char buffer[NSPlCorvelle::kPluginInfoOutputSize] = {};
  std::string text;
  for (auto _ : state) {
    CallOnce(*shape, level, method, buffer, &text);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());

  // Allocations of one call, averaged over a few, outside the timed loop.
  constexpr int kCounted = 200;
  CountAllocations(state, kCounted, [&] {
    for (int i = 0; i < kCounted; ++i) CallOnce(*shape, level, method, buffer, &text);
  });
  if (level == Level::kSimulated) qor::standin::SetBackend(page.backend);
}

// ---------------------------------------------------------------- events

double Percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
  std::nth_element(values.begin(), values.begin() + index, values.end());
  return values[index];
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The raise time travels in the event's first text; the callback subtracts it.
struct LatencyLog {
  std::vector<double> microseconds;
  void Record(const char* text) {
    const long long raised = strtoll(text, nullptr, 10);
    microseconds.push_back(static_cast<double>(NowNs() - raised) / 1000.0);
  }
};

// By function object: closed captions (type 2); by name: sync-complete (type
// 3).  A registered object takes precedence over a name for the same type, so
// each way has a type of its own.
struct EventWay {
  const char* property;
  int type;
};
constexpr EventWay kByObject{"OnNotifyClosecaption", 2};
constexpr EventWay kByName{"OnNotifySyncComplete", 3};

// Registers the callback (a new one each time) that records the latency.
EventWay RegisterCallback(bool byName, LatencyLog* log) {
  Page& page = ThePage();
  NPVariant value;
  if (byName) {
    page.browser->DefineGlobal("onEvent", [log](const char* script, uint32_t) {
      // onEvent("<ns> ...","en");
      const char* quote = strchr(script, '"');
      if (quote != nullptr) log->Record(quote + 1);
    });
    value = StringArg("onEvent");
  } else {
    NPObject* function = page.browser->NewFunction([log](const NPVariant* args, uint32_t count) {
      if (count > 0 && args[0].type == NPVariantType_String) {
        log->Record(args[0].value.stringValue.UTF8Characters);
      }
    });
    value.type = NPVariantType_Object;
    value.value.objectValue = function;
  }
  const EventWay way = byName ? kByName : kByObject;
  page.scriptable->_class->setProperty(page.scriptable, BenchBrowser::Id(way.property), &value);
  return way;
}

// A text like a closed caption, after the raise time.
const char kCaptionTail[] = " He said \"hello\" and left.";

void SetLatencyCounters(benchmark::State& state, LatencyLog& log) {
  state.counters["p50_us"] = Percentile(log.microseconds, 0.50);
  state.counters["p99_us"] = Percentile(log.microseconds, 0.99);
  state.counters["max_us"] = Percentile(log.microseconds, 1.0);
}

// Bursts: 256 events raised at once from the library's side, then delivered.
void BM_EventBurst(benchmark::State& state, bool byName) {
  constexpr int kBurst = 256;
  Page& page = ThePage();
  LatencyLog log;
  log.microseconds.reserve(1 << 16);
  const EventWay way = RegisterCallback(byName, &log);
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      page.backend->RaiseEvent(way.type, std::to_string(NowNs()) + kCaptionTail, "en");
    }
    size_t delivered = 0;
    while (delivered < kBurst) {
      const size_t ran = page.browser->RunAsyncCalls(std::chrono::seconds(5));
      if (ran == 0) break;  // nothing for 5 s: the run is broken; do not hang
      delivered += ran;
    }
    if (log.microseconds.size() > (1u << 20)) log.microseconds.clear();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
  SetLatencyCounters(state, log);

  // Allocations of one event, raise to callback, outside the timed loop.
  // Includes the two texts the benchmark itself hands to the library.
  constexpr int kCounted = 64;
  const std::string first = std::to_string(NowNs()) + kCaptionTail;
  CountAllocations(state, kCounted, [&] {
    for (int i = 0; i < kCounted; ++i) page.backend->RaiseEvent(way.type, first, "en");
    qor::standin::FlushEvents();
    for (int delivered = 0; delivered < kCounted;) {
      const size_t ran = page.browser->RunAsyncCalls(std::chrono::seconds(5));
      if (ran == 0) break;
      delivered += static_cast<int>(ran);
    }
  });
}

// A steady 1,000 events/s raised by a thread of its own; each iteration
// delivers what has arrived.  Time per iteration is dominated by the pace.
void BM_EventSteady(benchmark::State& state, bool byName) {
  Page& page = ThePage();
  LatencyLog log;
  log.microseconds.reserve(1 << 16);
  const EventWay way = RegisterCallback(byName, &log);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> raised{0};
  std::thread source([&] {
    auto next = Clock::now();
    while (!stop.load()) {
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
      page.backend->RaiseEvent(way.type, std::to_string(NowNs()) + kCaptionTail, "en");
      raised.fetch_add(1);
    }
  });
  for (auto _ : state) {
    page.browser->RunAsyncCalls(std::chrono::milliseconds(100));
  }
  stop.store(true);
  source.join();
  qor::standin::FlushEvents();
  while (static_cast<int64_t>(log.microseconds.size()) < raised.load()) {
    if (page.browser->RunAsyncCalls(std::chrono::seconds(5)) == 0) break;
  }
  state.counters["events"] = static_cast<double>(log.microseconds.size());
  SetLatencyCounters(state, log);
}

// `count` calls of `shape` at `level`, for instruction counts under
// callgrind (--toggle-collect=*CountedCalls*): counts are repeatable where
// times on a shared machine are not.
__attribute__((noinline)) void CountedCalls(const Shape& shape, Level level, long count) {
  const NPIdentifier method = BenchBrowser::Id(shape.method);
  char buffer[NSPlCorvelle::kPluginInfoOutputSize] = {};
  std::string text;
  for (long i = 0; i < count; ++i) CallOnce(shape, level, method, buffer, &text);
}

// --instructions SHAPE LEVEL COUNT: runs CountedCalls once instead of the
// benchmarks.  Returns false for an unknown
// shape or level.
bool RunCounted(const char* shapeName, const char* levelName, long count) {
  for (const Shape& shape : Shapes()) {
    if (strcmp(shape.name, shapeName) != 0) continue;
    for (const auto& [level, label] : kLevels) {
      if (strcmp(label, levelName) != 0) continue;
      if (level == Level::kLibrary && !shape.library) return false;
      if (level == Level::kSimulated) qor::standin::SetBackend(nullptr);
      // One call outside the count: first-call work (lazy statics) is not counted.
      char buffer[NSPlCorvelle::kPluginInfoOutputSize] = {};
      std::string text;
      CallOnce(shape, level, BenchBrowser::Id(shape.method), buffer, &text);
      CountedCalls(shape, level, count);
      return true;
    }
  }
  return false;
}

// --instructions Events by_object|by_name COUNT: raises and delivers COUNT
// events, for instruction counts of the plug-in's two halves under callgrind
// (--toggle-collect on OnEvent and AsyncEvent).
bool RunCountedEvents(const char* way, long count) {
  const bool byName = strcmp(way, "by_name") == 0;
  if (!byName && strcmp(way, "by_object") != 0) return false;
  Page& page = ThePage();
  LatencyLog log;
  const EventWay registered = RegisterCallback(byName, &log);
  const std::string text = std::to_string(NowNs()) + kCaptionTail;
  for (long raised = 0; raised < count;) {
    const long batch = std::min(256L, count - raised);
    for (long i = 0; i < batch; ++i) page.backend->RaiseEvent(registered.type, text, "en");
    raised += batch;
    qor::standin::FlushEvents();
    while (page.browser->RunAsyncCalls(std::chrono::microseconds(0)) > 0) {
    }
  }
  return static_cast<long>(log.microseconds.size()) == count;
}

void RegisterAll() {
  for (const Shape& shape : Shapes()) {
    for (const auto& [level, label] : kLevels) {
      if (level == Level::kLibrary && !shape.library) continue;
      benchmark::RegisterBenchmark(
          (std::string("Call/") + shape.name + "/" + label).c_str(),
          [&shape, level = level](benchmark::State& state) { BM_Call(state, &shape, level); });
    }
  }
  for (bool byName : {false, true}) {
    const std::string callback = byName ? "by_name" : "by_object";
    benchmark::RegisterBenchmark(("Events/" + callback + "/burst").c_str(),
                                 [byName](benchmark::State& s) { BM_EventBurst(s, byName); })
        ->UseRealTime();
    benchmark::RegisterBenchmark(("Events/" + callback + "/steady_1000").c_str(),
                                 [byName](benchmark::State& s) { BM_EventSteady(s, byName); })
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QOR_LOG", "0", 0);
  for (const Shape& shape : Shapes()) {
    if (shape.command != nullptr) ThePage().backend->SetAnswer(shape.command, shape.answer);
  }
  ThePage();
  if (argc == 5 && strcmp(argv[1], "--instructions") == 0) {
    const long count = strtol(argv[4], nullptr, 10);
    if (strcmp(argv[2], "Events") == 0) return RunCountedEvents(argv[3], count) ? 0 : 2;
    return RunCounted(argv[2], argv[3], count) ? 0 : 2;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
