#include "loopback_bind.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvelle_runner {

namespace {

// The bind armed on this thread, if any: other threads never see it.
thread_local ScopedLoopbackBind* t_armed = nullptr;

}  // namespace

struct LoopbackBindAccess {
  // A bind that the armed object on this thread takes, else nullptr.
  static ScopedLoopbackBind* ArmedFor(const sockaddr* address, socklen_t length) {
    ScopedLoopbackBind* armed = t_armed;
    if (armed == nullptr || address == nullptr) return nullptr;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
      if (v4->sin_addr.s_addr == htonl(INADDR_ANY) && ntohs(v4->sin_port) == armed->port_) {
        return armed;
      }
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
      if (IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr) && ntohs(v6->sin6_port) == armed->port_) {
        return armed;
      }
    }
    return nullptr;
  }
  static bool ToLoopback(const ScopedLoopbackBind& armed) { return armed.toLoopback_; }
  static BindRecord& Record(ScopedLoopbackBind* armed) { return armed->record_; }
};

ScopedLoopbackBind::ScopedLoopbackBind(std::uint16_t port, bool toLoopback)
    : port_(port), toLoopback_(toLoopback), previous_(t_armed) {
  t_armed = this;
}

ScopedLoopbackBind::~ScopedLoopbackBind() {
  t_armed = previous_;
}

namespace {

// The address a socket of the armed port is bound to instead of the
// any-address: 127.0.0.1 for IPv4.  An IPv6 socket that also takes IPv4
// connections (IPV6_V6ONLY off, as Qt makes it for "any") gets the
// IPv4-mapped loopback ::ffff:127.0.0.1, which takes connections to
// 127.0.0.1; one for IPv6 only gets ::1.
std::string Loopback(int fd, sockaddr_storage* storage) {
  if (storage->ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(storage)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return "127.0.0.1";
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(storage);
  int v6only = 0;
  socklen_t size = sizeof v6only;
  if (getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size) != 0) v6only = 1;
  if (v6only != 0) {
    v6->sin6_addr = in6addr_loopback;
    return "::1";
  }
  std::memset(&v6->sin6_addr, 0, sizeof v6->sin6_addr);
  v6->sin6_addr.s6_addr[10] = 0xff;
  v6->sin6_addr.s6_addr[11] = 0xff;
  v6->sin6_addr.s6_addr[12] = 127;
  v6->sin6_addr.s6_addr[15] = 1;
  return "::ffff:127.0.0.1";
}

using BindFunction = int (*)(int, const sockaddr*, socklen_t);

}  // namespace

}  // namespace corvelle_runner

// Exported from the runner executable (see browser/CMakeLists.txt), so that
// it comes first in symbol lookup, before the C library's bind.
extern "C" __attribute__((visibility("default"))) int bind(int fd, const sockaddr* address,
                                                           socklen_t length) {
  using namespace corvelle_runner;
  static const BindFunction next = reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  ScopedLoopbackBind* armed = LoopbackBindAccess::ArmedFor(address, length);
  if (armed == nullptr) return next(fd, address, length);

  BindRecord& record = LoopbackBindAccess::Record(armed);
  ++record.anyAddressBinds;
  int result = 0;
  if (LoopbackBindAccess::ToLoopback(*armed)) {
    const socklen_t size = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    sockaddr_storage loopback{};
    std::memcpy(&loopback, address, size);
    record.boundAddress = Loopback(fd, &loopback);
    result = next(fd, reinterpret_cast<const sockaddr*>(&loopback), size);
  } else {
    record.boundAddress = address->sa_family == AF_INET ? "0.0.0.0" : "::";
    result = next(fd, address, length);
  }
  record.error = result == 0 ? 0 : errno;
  return result;
}
