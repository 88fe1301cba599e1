// Memory over time, in-process (bench_browser.h host, constant backend):
//   calls:  resident size, live heap blocks and bytes, live NPN_MemAlloc
//           blocks after 10^3 calls of every shape, after 10^5 and after 10^6;
//   cycles: instances created and destroyed with events still in flight
//           (raised, partly delivered), 10 cycles against 1,000.
// Prints one JSON object; growth is "after the long run" minus "after the
// short one".  Not a test: it reports, it does not judge.
//
//   corvelle_memory_check [--calls N] [--cycles N]
#include <malloc.h>
#include <qor/standin.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bench_browser.h"
#include "bench_service.h"
#include "channel/EventDelivery.h"

namespace {

using corvelle::bench::BenchBrowser;
using corvelle::bench::ConstantBackend;
using corvelle::bench::NumberArg;
using corvelle::bench::StringArg;

struct Snapshot {
  long rssKiB = 0;
  long long heapBlocks = 0;  // live blocks (counted since the start)
  long long heapBytes = 0;   // in use according to the allocator
  long long npnBlocks = 0;
};

long ResidentKiB() {
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(statm);
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

Snapshot Take() {
  Snapshot s;
  s.rssKiB = ResidentKiB();
  const corvelle::bench::HeapCounts counts = corvelle::bench::CurrentHeapCounts();
  s.heapBlocks = static_cast<long long>(counts.allocations) - static_cast<long long>(counts.frees);
  s.heapBytes = static_cast<long long>(mallinfo2().uordblks);
  s.npnBlocks = BenchBrowser::LiveMemAllocBlocks();
  return s;
}

void PrintSnapshot(const char* name, const Snapshot& s, bool comma) {
  printf(
      "    \"%s\": {\"rss_kib\": %ld, \"heap_blocks\": %lld, \"heap_bytes\": %lld, "
      "\"npn_blocks\": %lld}%s\n",
      name, s.rssKiB, s.heapBlocks, s.heapBytes, s.npnBlocks, comma ? "," : "");
}

struct Call {
  NPIdentifier method;
  std::vector<NPVariant> args;
};

// One round: each call shape once, results released as a browser does.
void Round(NPObject* object, const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    NPVariant result;
    result.type = NPVariantType_Void;
    object->_class->invoke(object, call.method, call.args.data(),
                           static_cast<uint32_t>(call.args.size()), &result);
    BenchBrowser::ReleaseVariantValue(&result);
  }
}

long Option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (strcmp(argv[i], name) == 0) return strtol(argv[i + 1], nullptr, 10);
  }
  return fallback;
}

void SetCallback(NPObject* scriptable, NPObject* function) {
  NPVariant value;
  value.type = NPVariantType_Object;
  value.value.objectValue = function;
  scriptable->_class->setProperty(scriptable, BenchBrowser::Id("OnNotifyClosecaption"), &value);
  NPVariant name = StringArg("onSync");
  scriptable->_class->setProperty(scriptable, BenchBrowser::Id("OnNotifySyncComplete"), &name);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QOR_LOG", "0", 0);
  const long totalCalls = Option(argc, argv, "--calls", 1000000);
  const long totalCycles = Option(argc, argv, "--cycles", 1000);
  const long shortCalls = totalCalls < 1000 ? totalCalls : 1000;
  const long shortCycles = totalCycles < 10 ? totalCycles : 10;

  auto backend = std::make_shared<ConstantBackend>();
  backend->SetAnswer("GetEpochTime", "A1765584000");
  backend->SetAnswer("GetCategory", "A" + std::string(255, 'x'));
  backend->SetAnswer("GetBookmarkInfo", "A" + std::string(4096, 'b'));
  qor::standin::SetBackend(backend);
  corvelle::bench::SetHeapCounting(true);

  Snapshot callsShort, callsMiddle, callsLong, cyclesShort, cyclesLong;
  size_t pendingAfter = 0;
  {
    BenchBrowser browser;
    const std::vector<Call> calls = {
        {BenchBrowser::Id("GetPluginInfo"), {NumberArg(0)}},
        {BenchBrowser::Id("GetEpochTime"), {}},
        {BenchBrowser::Id("GetCategory"),
         {StringArg("a"), StringArg("b"), StringArg("c"), StringArg("d")}},
        {BenchBrowser::Id("GetBookmarkInfo"), {}},
        {BenchBrowser::Id("SetOption"), {NumberArg(1), NumberArg(2.5), NumberArg(-3)}},
        {BenchBrowser::Id("SyncDB"),
         {StringArg("a"), StringArg("b"), StringArg("c"), StringArg("d"), StringArg("e")}},
    };
    const long rounds = static_cast<long>(totalCalls / calls.size());
    const long shortRounds = static_cast<long>(shortCalls / calls.size());

    NPP npp = browser.NewInstance();
    NPObject* object = browser.ScriptableObject(npp);
    for (long i = 0; i < shortRounds; ++i) Round(object, calls);
    callsShort = Take();
    // A mark at a tenth of the run tells a one-time step (pages touched once)
    // from growth that goes on with the number of calls.
    const long middleRounds = rounds / 10 > shortRounds ? rounds / 10 : shortRounds;
    for (long i = shortRounds; i < middleRounds; ++i) Round(object, calls);
    callsMiddle = Take();
    for (long i = middleRounds; i < rounds; ++i) Round(object, calls);
    callsLong = Take();
    browser.DestroyInstance(npp);

    // Instances created and destroyed with events in flight: some delivered,
    // some queued on the plug-in thread, some still on the library's side.
    long delivered = 0;
    NPObject* callback =
        browser.NewFunction([&delivered](const NPVariant*, uint32_t) { ++delivered; });
    browser.DefineGlobal("onSync", [&delivered](const char*, uint32_t) { ++delivered; });
    for (long cycle = 0; cycle < totalCycles; ++cycle) {
      NPP instance = browser.NewInstance();
      NPObject* scriptable = browser.ScriptableObject(instance);
      SetCallback(scriptable, callback);
      for (int i = 0; i < 32; ++i) {
        backend->RaiseEvent(i % 2 == 0 ? 2 : 3, "caption " + std::to_string(i), "en");
      }
      browser.RunAsyncCalls(std::chrono::microseconds(200));
      Round(scriptable, calls);
      for (int i = 0; i < 32; ++i) backend->RaiseEvent(2, "late", "");
      browser.DestroyInstance(instance);
      if (cycle + 1 == shortCycles) {
        qor::standin::FlushEvents();
        browser.RunAsyncCalls(std::chrono::microseconds(0));
        cyclesShort = Take();
      }
    }
    qor::standin::FlushEvents();
    browser.RunAsyncCalls(std::chrono::microseconds(0));
    cyclesLong = Take();
    pendingAfter = NSPlCorvelle::PendingEventCount();
    fprintf(stderr, "corvelle_memory_check: %ld events delivered during the cycles\n", delivered);
  }
  qor::standin::SetBackend(nullptr);

  printf("{\n  \"heap_counting\": %s,\n",
         corvelle::bench::HeapCountingAvailable() ? "true" : "false");
  printf("  \"calls\": {\n    \"short\": %ld,\n    \"middle\": %ld,\n    \"long\": %ld,\n",
         shortCalls, totalCalls / 10 > shortCalls ? totalCalls / 10 : shortCalls, totalCalls);
  PrintSnapshot("after_short", callsShort, true);
  PrintSnapshot("after_middle", callsMiddle, true);
  PrintSnapshot("after_long", callsLong, false);
  printf("  },\n  \"cycles\": {\n    \"short\": %ld,\n    \"long\": %ld,\n", shortCycles,
         totalCycles);
  printf("    \"pending_events_after\": %zu,\n", pendingAfter);
  PrintSnapshot("after_short", cyclesShort, true);
  PrintSnapshot("after_long", cyclesLong, false);
  printf("  }\n}\n");
  return 0;
}
