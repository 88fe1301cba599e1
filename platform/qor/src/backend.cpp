// The replaceable service backend; the default is the simulated service.
#include <memory>
#include <mutex>
#include <utility>

#include "event_loop.h"
#include "qor/standin.h"
#include "simulator/service.h"

namespace qor {
namespace standin {

Connection::~Connection() = default;
ServiceBackend::~ServiceBackend() = default;

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<ServiceBackend> backend;
};

// Never destroyed: channels may still call in from static destructors.
Installed& InstalledBackend() {
  static Installed* const installed = new Installed();
  return *installed;
}

// Stops the default service's timer thread when the library is unloaded or
// the process exits; the service itself stays usable (it raises no more
// scheduled events).
struct ShutdownAtExit {
  std::shared_ptr<corvelle::sim::Service> service;
  ~ShutdownAtExit() {
    if (service) service->Shutdown();
  }
};

std::shared_ptr<ServiceBackend> DefaultBackend() {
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

}  // namespace

void SetBackend(std::shared_ptr<ServiceBackend> backend) {
  std::shared_ptr<ServiceBackend> previous;
  Installed& installed = InstalledBackend();
  std::lock_guard<std::mutex> lock(installed.mutex);
  previous = std::exchange(installed.backend, std::move(backend));
  // `previous` is released after the lock; a backend's destructor may call in.
  (void)previous;
}

std::shared_ptr<ServiceBackend> GetBackend() {
  {
    Installed& installed = InstalledBackend();
    std::lock_guard<std::mutex> lock(installed.mutex);
    if (installed.backend) return installed.backend;
  }
  return DefaultBackend();
}

void FlushEvents() {
  detail::EventLoop::Instance().Flush();
}

}  // namespace standin
}  // namespace qor
