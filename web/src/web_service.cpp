// The simulated service of a page in the WebAssembly build: the stand-in's
// default backend, made from the scenario text the page's script hands over
// (there are no files and no environment to read it from), its records
// handed to the script host as they are written (the journal of the page).
#include <emscripten/emscripten.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "qor/standin.h"
#include "simulator/service.h"

namespace {

// The script host's journal: one JSON object text per record (the host reads
// the text, as it reads every text of the module).
EM_JS(void, corvelle_web_record, (const char* record), { Module.corvelleRecord(record); });

// The plug-in's log lines, shown only when the page asks for them.
EM_JS(void, corvelle_web_log, (const char* line), { Module.corvelleLog(line); });

std::shared_ptr<corvelle::sim::Service>& PageService() {
  static auto* const service = new std::shared_ptr<corvelle::sim::Service>();
  return *service;
}

std::string& Reply() {
  static auto* const reply = new std::string();
  return *reply;
}

}  // namespace

namespace qor {
namespace standin {

// The page's service, or the built-in scenario's when the page made none.
std::shared_ptr<ServiceBackend> DefaultBackend() {
  auto& service = PageService();
  if (!service) {
    service = std::make_shared<corvelle::sim::Service>(corvelle::sim::DefaultScenario(), nullptr);
  }
  return service;
}

}  // namespace standin
}  // namespace qor

extern "C" {

// Makes the page's service from `scenario` (JSON text; empty: the built-in
// scenario) before the first instance.  Answers "" or the scenario's
// problems, one per line; with problems the service answers every command
// with an error, as the desktop's does for a scenario it cannot read.
// `continued`: the page's journal goes on from before a reload.
EMSCRIPTEN_KEEPALIVE const char* corvelle_web_start(const char* scenario, const char* source,
                                                    int logging, int continued) {
  using namespace corvelle::sim;
  Reply().clear();
  try {
    std::shared_ptr<Service> service;
    if (scenario == nullptr || scenario[0] == '\0') {
      service = std::make_shared<Service>(DefaultScenario(), nullptr);
    } else {
      ScenarioResult loaded = ParseScenario(scenario, source != nullptr ? source : "scenario");
      if (loaded.scenario) {
        service = std::make_shared<Service>(std::move(*loaded.scenario), nullptr);
      } else {
        for (const std::string& error : loaded.errors) Reply() += error + "\n";
        if (Reply().empty()) Reply() = loaded.error + "\n";
        service = Service::Failed(loaded.error, nullptr);
      }
    }
    // The journal's first record, as the desktop's journal file has it (the
    // service wrote it before it had a listener).  Not when the page goes on
    // with a journal carried over a reload: there the service continues.
    if (!continued) {
      nlohmann::ordered_json header = {
          {"kind", "service"},
          {"scenario", nlohmann::json::parse(service->State()).at("scenario")}};
      if (!Reply().empty()) header["error"] = Reply().substr(0, Reply().find('\n'));
      header["ms"] = 0;
      corvelle_web_record(header.dump().c_str());
    }
    service->SetRecordListener([](const std::string& record) {
      corvelle_web_record(record.c_str());
    });
    if (auto& previous = PageService()) previous->Shutdown();
    PageService() = service;
    qor::standin::SetBackend(service);
    if (logging) {
      qor::standin::SetLogSink([](unsigned, unsigned, const std::string& text) {
        corvelle_web_log(text.c_str());
      });
    } else {
      // No sink and the stand-in's own switch off: a line is then dropped
      // before it is formatted (the plug-in logs every call).
      setenv("QOR_LOG", "0", 1);
      qor::standin::SetLogSink(nullptr);
    }
  } catch (...) {
    Reply() = "the service could not be made (out of memory)\n";
  }
  return Reply().c_str();
}

// Raises an event on every open channel, as the service would: the number
// of channels, -1 for a type outside 0 to 3.
EMSCRIPTEN_KEEPALIVE int corvelle_web_raise(int type, const char* param1, const char* param2) {
  try {
    auto control = qor::standin::GetServiceControl();
    return control ? control->RaiseEvent(type, param1, param2) : -1;
  } catch (...) {
    return -1;
  }
}

// The service's state (simulator/README.md) as JSON text.
EMSCRIPTEN_KEEPALIVE const char* corvelle_web_state() {
  try {
    auto control = qor::standin::GetServiceControl();
    Reply() = control ? control->State() : "{}";
  } catch (...) {
    Reply() = "{}";
  }
  return Reply().c_str();
}

// Writes a note record into the journal.
EMSCRIPTEN_KEEPALIVE void corvelle_web_note(const char* text) {
  try {
    if (auto control = qor::standin::GetServiceControl()) control->Note(text);
  } catch (...) {
  }
}

}  // extern "C"
