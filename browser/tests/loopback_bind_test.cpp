// The runner's own bind: while armed, an any-address bind of the armed port
// on the arming thread goes to the loopback address; every other bind is left
// as it was.  Each case binds a real socket and reads back its address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "loopback_bind.h"

namespace corvelle_runner {
namespace {

// A port nothing used a moment ago.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// Whether ::1 can be bound at all (not where IPv6 is switched off).
bool HasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

enum class Socket { kIPv4, kDualStack, kIPv6Only };

// Binds a new socket of that kind to `address` (an IPv4 or IPv6 literal) and
// `port`; answers the address it was bound to, or nothing when the bind
// failed.  A dual-stack socket is given an IPv4 address as its mapped form.
std::optional<std::string> BindAndRead(Socket kind, const char* address, std::uint16_t port) {
  const int family = kind == Socket::kIPv4 ? AF_INET : AF_INET6;
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (kind == Socket::kIPv4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    ::inet_pton(AF_INET, address, &v4->sin_addr);
    length = sizeof *v4;
  } else {
    const int v6only = kind == Socket::kIPv6Only ? 1 : 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &v6->sin6_addr);
    length = sizeof *v6;
  }
  std::optional<std::string> bound;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    sockaddr_storage got{};
    socklen_t gotLength = sizeof got;
    char text[INET6_ADDRSTRLEN] = {};
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &gotLength) == 0) {
      const void* raw = got.ss_family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&got)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&got)->sin6_addr);
      ::inet_ntop(got.ss_family, raw, text, sizeof text);
      bound = text;
    }
  }
  ::close(fd);
  return bound;
}

struct BindCase {
  const char* what;
  Socket kind;
  const char* address;
  bool armedPort;        // the bind is of the armed port (else of another)
  bool toLoopback;       // how it is armed
  const char* expected;  // the address bound
  int recorded;          // any-address binds recorded
};

TEST(LoopbackBindTest, ChangesOnlyTheArmedPortsAnyAddress) {
  const BindCase cases[] = {
      {"IPv4 any-address", Socket::kIPv4, "0.0.0.0", true, true, "127.0.0.1", 1},
      {"dual-stack any-address", Socket::kDualStack, "::", true, true, "::ffff:127.0.0.1", 1},
      {"IPv6-only any-address", Socket::kIPv6Only, "::", true, true, "::1", 1},
      // Left as they are: another port, an address that is not the
      // any-address, and a bind armed to be recorded only.
      {"another port", Socket::kDualStack, "::", false, true, "::", 0},
      {"a given address", Socket::kIPv4, "127.0.0.1", true, true, "127.0.0.1", 0},
      {"a given IPv6 address", Socket::kIPv6Only, "::1", true, true, "::1", 0},
      {"recorded only", Socket::kDualStack, "::", true, false, "::", 1},
  };
  const bool ipv6Loopback = HasIPv6Loopback();
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!ipv6Loopback && std::strcmp(c.expected, "::1") == 0) continue;
    const std::uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::uint16_t other = FreePort();
    ASSERT_NE(other, 0);
    const ScopedLoopbackBind armed(port, c.toLoopback);
    const std::optional<std::string> bound = BindAndRead(c.kind, c.address, c.armedPort ? port : other);
    ASSERT_TRUE(bound.has_value()) << std::strerror(errno);
    EXPECT_EQ(*bound, c.expected);
    EXPECT_EQ(armed.record().anyAddressBinds, c.recorded);
    if (c.recorded > 0) {
      EXPECT_EQ(armed.record().error, 0);
      EXPECT_EQ(armed.record().boundAddress, c.expected);
    }
  }
}

TEST(LoopbackBindTest, NothingChangesWhenNotArmedOrOnAnotherThread) {
  const std::uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  {
    const ScopedLoopbackBind armed(port, true);
  }
  EXPECT_EQ(BindAndRead(Socket::kIPv4, "0.0.0.0", port), std::optional<std::string>("0.0.0.0"));
  const ScopedLoopbackBind armed(port, true);
  std::optional<std::string> onOtherThread;
  std::thread([&] { onOtherThread = BindAndRead(Socket::kIPv4, "0.0.0.0", port); }).join();
  EXPECT_EQ(onOtherThread, std::optional<std::string>("0.0.0.0"));
  EXPECT_EQ(armed.record().anyAddressBinds, 0);
}

// A failed bind of the armed port is recorded with its errno: the engine
// would not say so.
TEST(LoopbackBindTest, RecordsAFailedBind) {
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  {
    const ScopedLoopbackBind armed(port, true);
    EXPECT_FALSE(BindAndRead(Socket::kDualStack, "::", port).has_value());
    EXPECT_EQ(armed.record().anyAddressBinds, 1);
    EXPECT_EQ(armed.record().error, EADDRINUSE);
  }
  ::close(taken);
}

}  // namespace
}  // namespace corvelle_runner
