// The simulated service's control interface, as a tool in the same process
// (the workbench) drives it, among the plug-in's commands: state changes,
// scenario files loaded, events raised by hand, notes, channels opened and
// closed.  Checked: every answer is one line; what is refused changes
// nothing and records nothing; a loaded file is followed or changes nothing;
// an event raised is of a type a callback takes, and one refused is neither
// raised nor recorded; every bookmark id is one the bookmark commands can
// name; every record is a JSON object.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qor/standin.h"
#include "simulator/names.h"
#include "simulator/scenario.h"
#include "simulator/service.h"

namespace {

using Json = nlohmann::json;

// Something scheduled from the start, so that reloads meet running events.
const char kScenario[] = R"({
  "bookmarks": ["one", "two"],
  "bookmark_limit": 5,
  "on_open": [{"type": 0, "param1": "opened"}],
  "commands": {"StartCorvelle": {"events": [{"type": 2, "repeat": 0, "every_ms": 10}]}}
})";

constexpr int kConnections = 3;
constexpr int kMaxOperations = 48;

class Connection : public qor::standin::Connection {
 public:
  explicit Connection(int id) : id_(id) {}
  int Id() const override { return id_; }
  void RaiseEvent(int type, std::string, std::string) override {
    FUZZ_CHECK(corvelle::sim::IsEventType(type), "event type " + std::to_string(type));
    raised.fetch_add(1);
  }
  std::atomic<int> raised{0};

 private:
  const int id_;
};

// The records the service hands out; each must be a JSON object.  Counted
// are those only the control interface makes (the timer thread records the
// scheduled events meanwhile).
struct Records {
  void Add(const std::string& text) {
    const Json record = Json::parse(text, nullptr, false);
    FUZZ_CHECK(record.is_object(), "record " + text);
    const bool byHand = record.value("by_hand", false) ||
                        record.value("text", std::string()) == "service state changed by hand";
    if (!byHand) return;
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
  }
  std::mutex mutex;
  int count = 0;
};

bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos;
}

// What a change or a load that is refused must leave as it was.
Json Kept(corvelle::sim::Service& service) {
  const Json state = Json::parse(service.State(), nullptr, false);
  FUZZ_CHECK(state.is_object(), "state " + service.State());
  Json kept;
  for (const char* key : {"scenario", "errors", "description", "bookmarks", "bookmark_limit",
                          "clock"}) {
    kept[key] = state.at(key);
  }
  for (const Json& bookmark : state.at("bookmarks")) {
    const auto id = bookmark.at("id").get<std::int64_t>();
    FUZZ_CHECK(id >= 1 && id <= 999999999, "bookmark id " + std::to_string(id));
  }
  return kept;
}

// The file the loads read, one per process, removed at exit (registered
// once the path exists, so that it runs before the path is destroyed).
const std::string& ScenarioFile() {
  static const std::string path =
      "/tmp/corvelle-control-fuzzer-" + std::to_string(::getpid()) + ".json";
  static const bool removedAtExit =
      std::atexit([] { std::remove(ScenarioFile().c_str()); }) == 0;
  static_cast<void>(removedAtExit);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  corvelle::fuzz::FuzzInput input(data, size);
  corvelle::sim::ScenarioResult start = corvelle::sim::ParseScenario(kScenario, "start.json");
  FUZZ_CHECK(start.scenario.has_value(), start.error);
  auto service = std::make_shared<corvelle::sim::Service>(std::move(*start.scenario), nullptr);
  // A scenario may delay its answers by up to ten minutes: the run does not
  // wait for them, it only goes through the same path.
  service->SetSleeper([](std::chrono::milliseconds) {});
  auto records = std::make_shared<Records>();
  service->SetRecordListener([records](const std::string& record) { records->Add(record); });
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<bool> open(kConnections, false);
  for (int id = 1; id <= kConnections; ++id) {
    connections.push_back(std::make_unique<Connection>(id));
  }
  const auto openCount = [&] {
    int count = 0;
    for (bool isOpen : open) count += isOpen;
    return count;
  };

  for (int step = 0; step < kMaxOperations && !input.Empty(); ++step) {
    switch (input.Below(6)) {
      case 0: {  // a change of the state
        const std::string change = input.Text(4096);
        const Json before = Kept(*service);
        const int recordsBefore = records->Count();
        const std::string refused = service->ChangeState(change);
        if (!refused.empty()) {
          FUZZ_CHECK(OneLine(refused), refused);
          FUZZ_CHECK(Kept(*service) == before, "a refused change changed the state: " + refused);
          FUZZ_CHECK(records->Count() == recordsBefore, "a refused change was recorded");
        }
        break;
      }
      case 1: {  // a scenario file loaded
        const std::string text = input.Text(4096);
        std::ofstream(ScenarioFile(), std::ios::binary | std::ios::trunc) << text;
        const Json before = Kept(*service);
        const std::vector<std::string> errors = service->LoadConfiguration(ScenarioFile());
        const Json after = Kept(*service);
        if (errors.empty()) {
          FUZZ_CHECK(after.at("scenario") == ScenarioFile(), "the loaded file is not followed");
          FUZZ_CHECK(after.at("bookmarks") == before.at("bookmarks"), "a load changed the store");
        } else {
          for (const std::string& error : errors) FUZZ_CHECK(OneLine(error), error);
          FUZZ_CHECK(after == before, "a failed load changed the state: " + errors.front());
        }
        break;
      }
      case 2: {  // an event raised by hand
        const int type = input.Bool() ? static_cast<int>(input.Below(6)) - 1
                                      : static_cast<int>(input.Word());
        const std::string param1 = input.Text(32);
        const std::string param2 = input.Text(32);
        const int recordsBefore = records->Count();
        const int raised = service->RaiseEvent(type, param1, param2);
        if (corvelle::sim::IsEventType(type)) {
          FUZZ_CHECK(raised == openCount(), "raised on " + std::to_string(raised));
        } else {
          FUZZ_CHECK(raised == -1, "type " + std::to_string(type) + " answered " +
                                       std::to_string(raised));
          FUZZ_CHECK(records->Count() == recordsBefore, "a refused event was recorded");
        }
        break;
      }
      case 3: {  // a command of the plug-in, on an open channel
        const size_t index = input.Below(kConnections);
        const std::vector<std::string>& commands = corvelle::sim::KnownCommands();
        const size_t which = input.Below(commands.size() + 1);
        const std::string command = which < commands.size() ? commands[which] : "Bogus";
        std::vector<std::string> params;
        for (int i = 0; i < 4; ++i) params.push_back(input.Text(16));
        if (!open[index]) break;
        const std::string answer = service->Execute(*connections[index], command, params);
        FUZZ_CHECK(!answer.empty(), command + " answered nothing");
        if (command == "AddBookmark" && answer[0] == 'A') {
          const long long id = std::stoll(answer.substr(1));
          FUZZ_CHECK(id >= 1 && id <= 999999999, "AddBookmark answered " + answer);
        }
        break;
      }
      case 4: {  // a channel opened or closed
        const size_t index = input.Below(kConnections);
        if (open[index]) {
          service->Close(*connections[index]);
        } else {
          service->Open(*connections[index], "Corvelle", "1.0", "Corvelle|key|/fuzz");
        }
        open[index] = !open[index];
        break;
      }
      default:
        service->Note(input.Text(64));
        break;
    }
  }
  for (int index = 0; index < kConnections; ++index) {
    if (open[index]) service->Close(*connections[index]);
  }
  service->SetRecordListener(nullptr);
  service->Shutdown();
  return 0;
}
