// The replaceable service backend.  While none is installed, the default
// backend linked into the library (DefaultBackend) answers.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "event_loop.h"
#include "qor/standin.h"

namespace qor {
namespace standin {

Connection::~Connection() = default;
ServiceBackend::~ServiceBackend() = default;
ServiceControl::~ServiceControl() = default;

namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<ServiceBackend> backend;
  // Whether `backend` is set, readable without the lock: while none is
  // installed (the usual case), a call finds the default backend without
  // taking the lock.
  std::atomic<bool> any{false};
};

// Never destroyed: channels may still call in from static destructors.
Installed& InstalledBackend() {
  static Installed* const installed = new Installed();
  return *installed;
}

}  // namespace

void SetBackend(std::shared_ptr<ServiceBackend> backend) {
  std::shared_ptr<ServiceBackend> previous;
  Installed& installed = InstalledBackend();
  std::lock_guard<std::mutex> lock(installed.mutex);
  previous = std::exchange(installed.backend, std::move(backend));
  installed.any.store(static_cast<bool>(installed.backend), std::memory_order_release);
  // `previous` is released after the lock; a backend's destructor may call in.
  (void)previous;
}

std::shared_ptr<ServiceBackend> GetBackend() {
  Installed& installed = InstalledBackend();
  if (installed.any.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(installed.mutex);
    if (installed.backend) return installed.backend;
  }
  return DefaultBackend();
}

std::shared_ptr<ServiceControl> GetServiceControl() {
  return std::dynamic_pointer_cast<ServiceControl>(GetBackend());
}

void FlushEvents() {
  detail::EventLoop::Instance().Flush();
}

}  // namespace standin
}  // namespace qor
