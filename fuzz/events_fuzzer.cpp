// Service events on their way to page script: events of any type with any
// texts (NUL bytes, invalid UTF-8, quotes, line breaks), callbacks registered
// by function object and by name and swapped between the event and its
// delivery, the instance destroyed with events pending.  Checked for each
// event of type 0 to 3, in order: the callback registered for its type when
// it is delivered is called exactly once -- a function object with the two
// texts (each up to its first NUL), a name through a script that calls
// exactly that name with two literals that the tests' strict decoder reads
// back as exactly the texts (a byte that is not UTF-8 arriving as the
// character of the same code) -- and nothing else runs; nothing reaches a
// destroyed instance, and nothing is leaked.
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "channel/EventDelivery.h"
#include "fuzz_input.h"
#include "plugin/EntryPoints.h"
#include "qor/standin.h"
#include "support/fake_browser.h"
#include "support/recording_backend.h"
#include "support/script_contract.h"
#include "support/script_literal_decoder.h"
#include "utf8_reading.h"

namespace {

using corvelle::fuzz::FuzzInput;
using corvelle::fuzz::UpToNul;
using corvelle::test::FakeBrowser;
using corvelle::test::kCallbackProperties;
using corvelle::test::kEventTypes;
using corvelle::test::ObjectRef;
using corvelle::test::ScopedRecordingBackend;
using corvelle::test::ScriptFunction;
using corvelle::test::Value;

const char* const kNames[] = {"onEntity", "onCaption", "cb_2", "$handler"};
const int kTypes[] = {0, 1, 2, 3, 4, -1, 7, 1000};

// What a name-form call must carry: each byte that is not part of a
// well-formed character becomes the character of the same code.
std::string AsCharacters(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = corvelle::fuzz::WellFormedLength(text, at);
    if (length == 0) {
      corvelle::test::AppendUtf8(out, static_cast<unsigned char>(text[at]));
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

// One callback run, as the page saw it.
struct Delivery {
  NPObject* object = nullptr;  // function-object form
  std::vector<Value> args;
  std::string script;  // name form
};

struct Registration {
  NPObject* object = nullptr;
  std::string name;
};

struct Event {
  int type;
  std::string text1;
  std::string text2;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (qor::standin::SetLogSink([](unsigned, unsigned, const std::string&) {}),
                             true);
  (void)quiet;
  FuzzInput input(data, size);
  ScopedRecordingBackend service;
  {
    FakeBrowser browser;
    FUZZ_CHECK(browser.Initialize(&NP_Initialize) == NPERR_NO_ERROR, "NP_Initialize");
    std::vector<Delivery> deliveries;
    ScriptFunction functions[] = {browser.NewScriptFunction(), browser.NewScriptFunction()};
    for (ScriptFunction& function : functions) {
      NPObject* object = function.object();
      function.OnCall([&deliveries, object](const corvelle::test::ScriptCall& call) {
        deliveries.push_back({object, call.args, {}});
      });
    }
    browser.OnEvaluate([&deliveries](const corvelle::test::EvaluateCall& call) {
      deliveries.push_back({nullptr, {}, call.script});
    });

    NPP npp = browser.NewInstance();
    FUZZ_CHECK(npp != nullptr, "NPP_New");
    ObjectRef scriptable = browser.GetScriptableObject(npp);
    Registration registered[kEventTypes];
    std::vector<Event> pending;

    const auto deliver = [&] {
      deliveries.clear();
      browser.DrainAsyncCalls();
      size_t next = 0;
      for (const Event& event : pending) {
        const Registration& r = registered[event.type];
        if (r.object == nullptr && r.name.empty()) continue;  // dropped quietly
        FUZZ_CHECK(next < deliveries.size(), "an event was not delivered");
        const Delivery& d = deliveries[next++];
        if (r.object != nullptr) {
          FUZZ_CHECK(d.object == r.object, "called the object registered at delivery");
          FUZZ_CHECK(d.args.size() == 2 && d.args[0] == Value::String(UpToNul(event.text1)) &&
                         d.args[1] == Value::String(UpToNul(event.text2)),
                     "the object got the two texts");
        } else {
          const corvelle::test::CallScript call = corvelle::test::ParseCallScript(d.script, r.name);
          FUZZ_CHECK(call.ok, call.error + " in " + d.script);
          FUZZ_CHECK(call.text1 == AsCharacters(UpToNul(event.text1)) &&
                         call.text2 == AsCharacters(UpToNul(event.text2)),
                     "the literals read back as the texts: " + d.script);
        }
      }
      FUZZ_CHECK(next == deliveries.size(), "a callback ran for no event");
      pending.clear();
    };

    for (int step = 0; step < 40 && !input.Empty(); ++step) {
      switch (input.Below(6)) {
        case 0: {  // a function object
          const int type = static_cast<int>(input.Below(kEventTypes));
          NPObject* object = functions[input.Below(2)].object();
          NPVariant value = corvelle::test::ObjectVariant(object);
          NPObject* o = scriptable.get();
          FUZZ_CHECK(o->_class->setProperty(o, FakeBrowser::StringId(kCallbackProperties[type]), &value),
                     "assigning a function object");
          registered[type].object = object;
          break;
        }
        case 1: {  // a function name
          const int type = static_cast<int>(input.Below(kEventTypes));
          const std::string name = kNames[input.Below(std::size(kNames))];
          NPVariant value = corvelle::test::BorrowedStringVariant(std::string_view(name));
          NPObject* o = scriptable.get();
          FUZZ_CHECK(o->_class->setProperty(o, FakeBrowser::StringId(kCallbackProperties[type]), &value),
                     "assigning a name");
          registered[type].name = name;
          break;
        }
        case 2:
        case 3: {  // an event
          const int type = kTypes[input.Below(std::size(kTypes))];
          Event event{type, input.Text(48), input.Text(48)};
          FUZZ_CHECK(service->RaiseEventAndFlush(type, event.text1, event.text2) == 1, "raised");
          if (type >= 0 && type < kEventTypes) pending.push_back(event);
          break;
        }
        case 4:
          deliver();
          break;
        case 5: {  // the embed goes with events pending; a new one comes
          scriptable.reset();
          browser.DestroyInstance(npp);
          deliveries.clear();
          browser.DrainAsyncCalls();
          FUZZ_CHECK(deliveries.empty(), "an event reached a destroyed instance");
          pending.clear();
          for (Registration& r : registered) r = Registration();
          npp = browser.NewInstance();
          FUZZ_CHECK(npp != nullptr, "NPP_New");
          scriptable = browser.GetScriptableObject(npp);
          break;
        }
      }
    }
    deliver();
    scriptable.reset();
    browser.DestroyAllInstances();
    browser.DrainAsyncCalls();
    FUZZ_CHECK(NSPlCorvelle::PendingEventCount() == 0, "records left pending");
    const std::vector<std::string> problems = browser.Problems();
    std::string joined;
    for (const std::string& problem : problems) joined += problem + "; ";
    FUZZ_CHECK(problems.empty(), joined);
  }
  return 0;
}
