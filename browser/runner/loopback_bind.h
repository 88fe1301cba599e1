// Holds QtWebKit's remote inspector server to the loopback address.
//
// The engine's server listens on every address of the machine (it asks Qt
// for the any-address and offers no choice), and whoever reaches it can run
// script in the page.  The runner therefore defines bind() itself, in front
// of the C library's: while a ScopedLoopbackBind is alive, a bind on the
// thread that made it, of an any-address (0.0.0.0 or ::) to its port, is
// turned into the same port on the loopback address.  Every other bind (other
// ports, other addresses, other threads, any bind while none is armed) is
// passed on untouched.  The interposer also records how the bind it saw
// ended, since the engine ignores a failure to listen.
#ifndef CORVELLE_BROWSER_LOOPBACK_BIND_H
#define CORVELLE_BROWSER_LOOPBACK_BIND_H

#include <cstdint>
#include <string>

namespace corvelle_runner {

// What the armed bind saw: the any-address binds to the port, the last one's
// outcome, and the address it was given (as "127.0.0.1", "::ffff:127.0.0.1",
// "::1", "0.0.0.0" or "::").
struct BindRecord {
  int anyAddressBinds = 0;
  int error = 0;  // errno of the last one, 0 when it succeeded
  std::string boundAddress;
};

class ScopedLoopbackBind {
 public:
  // With `toLoopback` false the binds are only recorded, not changed (the
  // inspector opened wide on request).  One at a time per thread.
  ScopedLoopbackBind(std::uint16_t port, bool toLoopback);
  ~ScopedLoopbackBind();
  ScopedLoopbackBind(const ScopedLoopbackBind&) = delete;
  ScopedLoopbackBind& operator=(const ScopedLoopbackBind&) = delete;

  const BindRecord& record() const { return record_; }

 private:
  friend struct LoopbackBindAccess;
  std::uint16_t port_;
  bool toLoopback_;
  BindRecord record_;
  ScopedLoopbackBind* previous_;
};

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_LOOPBACK_BIND_H
