// Makes the simulated service the libQor stand-in's default backend: the
// service the environment describes (CORVELLE_SCENARIO, CORVELLE_JOURNAL),
// created on first use.
#include <memory>

#include "qor/standin.h"
#include "simulator/service.h"

namespace qor {
namespace standin {
namespace {

// Stops the default service's timer thread when the library is unloaded or
// the process exits; the service itself stays usable (it raises no more
// scheduled events).
struct ShutdownAtExit {
  std::shared_ptr<corvelle::sim::Service> service;
  ~ShutdownAtExit() {
    if (service) service->Shutdown();
  }
};

}  // namespace

std::shared_ptr<ServiceBackend> DefaultBackend() {
  // Never destroyed: channels may still call in from static destructors.
  static const std::shared_ptr<corvelle::sim::Service>* const service = [] {
    try {
      return new std::shared_ptr<corvelle::sim::Service>(
          corvelle::sim::CreateServiceFromEnvironment());
    } catch (...) {
      return new std::shared_ptr<corvelle::sim::Service>();
    }
  }();
  static ShutdownAtExit stopper{*service};
  (void)stopper;
  return *service;
}

}  // namespace standin
}  // namespace qor
