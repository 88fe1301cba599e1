// The plug-in's two hot paths, measured in-process against the fake browser
// and an in-memory service backend (no real transport):
//   - a script method call: identifier match, argument conversion, one
//     command round trip, answer decoding and result packing;
//   - event delivery: OnEvent on the library's thread, the hand-over, and
//     the callback call on the plug-in thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/EntryPoints.h"
#include "support/fake_browser.h"
#include "support/recording_backend.h"

namespace {

using namespace corvelle::test;

// An instance with its scriptable object, in a fake browser.
class Page {
 public:
  Page() {
    // Logging is measured elsewhere; keep it out of these numbers.
    qor::standin::SetLogSink([](unsigned, unsigned, const std::string&) {});
    browser_.Initialize(&NP_Initialize);
    browser_.SetHostValue(4001, "/widgets/bench");
    npp_ = browser_.NewInstance();
    scriptable_ = browser_.GetScriptableObject(npp_);
  }
  ~Page() {
    scriptable_.reset();
    browser_.DestroyAllInstances();
    qor::standin::SetLogSink(nullptr);
  }

  bool Invoke(NPIdentifier method, const std::vector<NPVariant>& args, ScopedVariant& result) {
    NPObject* object = scriptable_.get();
    return object->_class->invoke(object, method, args.data(), static_cast<uint32_t>(args.size()),
                                  result.get());
  }
  bool Set(const char* property, NPVariant value) {
    NPObject* object = scriptable_.get();
    return object->_class->setProperty(object, FakeBrowser::StringId(property), &value);
  }

  FakeBrowser& browser() { return browser_; }

 private:
  FakeBrowser browser_;
  NPP npp_ = nullptr;
  ObjectRef scriptable_;
};

// The service answers at once, without recording, so only the plug-in's work
// and the stand-in's dispatch are measured.
class FixedAnswerBackend : public RecordingBackend {
 public:
  explicit FixedAnswerBackend(std::string answer) : answer_(std::move(answer)) {}
  std::string Execute(qor::standin::Connection&, const std::string&,
                      const std::vector<std::string>&) override {
    return answer_;
  }

 private:
  std::string answer_;
};

void BM_TextMethodCall(benchmark::State& state) {
  auto backend = std::make_shared<FixedAnswerBackend>("A" + std::string(state.range(0), 'x'));
  qor::standin::SetBackend(backend);
  {
    Page page;
    NPIdentifier method = FakeBrowser::StringId("GetCategory");
    std::vector<NPVariant> args = {DoubleVariant(1), DoubleVariant(2.5),
                                   BorrowedStringVariant("news"), BorrowedStringVariant("sport")};
    for (auto _ : state) {
      ScopedVariant result;
      benchmark::DoNotOptimize(page.Invoke(method, args, result));
    }
  }
  qor::standin::SetBackend(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextMethodCall)->Arg(16)->Arg(255);

void BM_IntegerMethodCall(benchmark::State& state) {
  auto backend = std::make_shared<FixedAnswerBackend>("I1");
  qor::standin::SetBackend(backend);
  {
    Page page;
    NPIdentifier method = FakeBrowser::StringId("StopUPnP");
    std::vector<NPVariant> args;
    for (auto _ : state) {
      ScopedVariant result;
      benchmark::DoNotOptimize(page.Invoke(method, args, result));
    }
  }
  qor::standin::SetBackend(nullptr);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IntegerMethodCall);

// Events raised in batches on the library's thread, then delivered to a
// function object (arg 0) or a function name through a script (arg 1).
void BM_EventDelivery(benchmark::State& state) {
  constexpr int kBatch = 256;
  auto backend = std::make_shared<RecordingBackend>();
  qor::standin::SetBackend(backend);
  {
    Page page;
    ScriptFunction callback = page.browser().NewScriptFunction();
    if (state.range(0) == 0) {
      page.Set("OnNotifyClosecaption", ObjectVariant(callback.object()));
    } else {
      page.Set("OnNotifyClosecaption", BorrowedStringVariant("onCaption"));
    }
    const std::string caption = "He said \"hello\" and left.";
    for (auto _ : state) {
      for (int i = 0; i < kBatch; ++i) backend->RaiseEvent(2, caption, "");
      page.browser().WaitForAsyncCalls(kBatch);
      page.browser().DrainAsyncCalls();
    }
  }
  qor::standin::SetBackend(nullptr);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventDelivery)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
