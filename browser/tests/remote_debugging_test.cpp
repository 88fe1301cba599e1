// The page runner's Web Inspector: with --inspector PORT the engine's
// inspector server answers on 127.0.0.1:PORT and lists the page; its listening
// socket is bound to the loopback address only, unless --inspector-any-address
// opens it to every address (with a warning); the run lasts until it is
// interrupted and then judges the page.  Each case runs a runner under Xvfb
// (run-page.sh, through the emulator in a cross build) on a port that was free
// a moment before.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Generous: under qemu the engine alone takes a long while to start.
constexpr int kStartMs = 240000;
constexpr int kRequestMs = 20000;
constexpr int kEndMs = 120000;
constexpr int kPollMs = 100;

extern "C" char** environ;

// A command started with fork and exec (QProcess's start does not survive
// qemu-user, under which a cross build runs this test), in a process group of
// its own, so that stopping it stops its X server too; its stdout and stderr
// go to a temporary file.
class Child {
 public:
  ~Child() { Stop(); }

  // Starts `command` with the environment changed as `set` says ("NAME=value"
  // replaces NAME) and `unset` names; false when it could not.
  bool Start(const QStringList& command, const QStringList& set, const QStringList& unset) {
    if (!output_.open()) return false;
    std::vector<QByteArray> words;
    for (const QString& word : command) words.push_back(QFile::encodeName(word));
    std::vector<QByteArray> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const QByteArray variable(*entry);
      const QByteArray name = variable.left(variable.indexOf('='));
      bool replaced = unset.contains(QString::fromLocal8Bit(name));
      for (const QString& change : set) replaced |= change.startsWith(QString::fromLocal8Bit(name + '='));
      if (!replaced) variables.push_back(variable);
    }
    for (const QString& change : set) variables.push_back(change.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& word : words) argv.push_back(word.data());
    for (QByteArray& variable : variables) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int out = output_.handle();
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);  // also here: whichever runs first
    return true;
  }

  // True while it runs; once it has ended, status() is its exit status (-1
  // after a signal).
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
    return false;
  }
  // Waits up to `ms` for it to end; false if it still runs.
  bool WaitForEnd(int ms) {
    const QDeadlineTimer deadline(ms);
    while (Running()) {
      if (deadline.hasExpired()) return false;
      ::usleep(kPollMs * 1000);
    }
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  int status() const { return status_; }
  std::string Output() {
    QFile file(output_.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }

 private:
  QTemporaryFile output_;
  pid_t pid_ = 0;
  int status_ = -1;
};

// A TCP port that nothing used a moment ago, on any address of either family:
// the kernel's choice for port 0, on the dual-stack any-address if there is
// IPv6, else on IPv4's.
int FreePort() {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      ::close(fd);
      return ntohs(address.sin6_port);
    }
    ::close(fd);
  }
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A listening TCP socket as the kernel lists it (/proc/net/tcp, tcp6).
struct Listener {
  std::string address;  // as inet_ntop writes it: "127.0.0.1", "::ffff:127.0.0.1", "::"
  QByteArray inode;
};

// The address field of /proc/net/tcp6 (or tcp): 32 (or 8) hex digits, each
// 32-bit word in the machine's byte order.
std::string AddressFromProc(const QByteArray& hex, int family) {
  unsigned char bytes[16] = {};
  const int words = family == AF_INET6 ? 4 : 1;
  if (hex.size() != words * 8) return "?";
  for (int w = 0; w < words; ++w) {
    bool ok = false;
    const uint32_t word = hex.mid(w * 8, 8).toUInt(&ok, 16);
    if (!ok) return "?";
    std::memcpy(bytes + 4 * w, &word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, bytes, text, sizeof text) == nullptr) return "?";
  return text;
}

std::vector<Listener> ListenersOn(int port) {
  std::vector<Listener> found;
  for (const auto& [path, family] : {std::pair{"/proc/net/tcp", AF_INET},
                                     std::pair{"/proc/net/tcp6", AF_INET6}}) {
    QFile table(QString::fromLatin1(path));
    if (!table.open(QIODevice::ReadOnly)) continue;
    table.readLine();  // the heading
    while (!table.atEnd()) {
      const QList<QByteArray> fields = table.readLine().simplified().split(' ');
      // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ...
      if (fields.size() < 10 || fields[3] != "0A") continue;  // 0A: LISTEN
      const QList<QByteArray> local = fields[1].split(':');
      bool ok = false;
      if (local.size() != 2 || local[1].toInt(&ok, 16) != port || !ok) continue;
      found.push_back({AddressFromProc(local[0], family), fields[9]});
    }
  }
  return found;
}

// The process that holds the socket with this inode (under an emulator, the
// emulator running the runner); 0 when none is found.
pid_t OwnerOf(const QByteArray& inode) {
  const QString link = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
  const QStringList processes =
      QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
  for (const QString& pid : processes) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
      char target[64] = {};
      const QByteArray fdPath = QFile::encodeName(fds.filePath(fd));
      const ssize_t size = ::readlink(fdPath.constData(), target, sizeof target - 1);
      if (size > 0 && QString::fromLatin1(target, static_cast<int>(size)) == link) {
        return pid.toInt();
      }
    }
  }
  return 0;
}

// GET `path` from 127.0.0.1:port; the status line's code and the body, or
// nothing when no whole answer came.
struct Answer {
  int code = 0;
  QByteArray body;
};
std::optional<Answer> Get(int port, const QString& path) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!socket.waitForConnected(kRequestMs)) return std::nullopt;
  socket.write(QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1:%2\r\n\r\n")
                   .arg(path)
                   .arg(port)
                   .toLatin1());
  QByteArray data;
  // The server closes the connection after its answer.
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kRequestMs)) {
    data += socket.readAll();
  }
  data += socket.readAll();
  const int end = data.indexOf("\r\n\r\n");
  if (!data.startsWith("HTTP/1.") || end < 0) return std::nullopt;
  Answer answer;
  answer.code = data.mid(9, 3).toInt();
  answer.body = data.mid(end + 4);
  return answer;
}

struct InspectorCase {
  const char* name;
  const char* runner;  // the program run-page.sh runs
  QStringList args;    // before --inspector PORT
  const char* page;
  // Every listening socket of the port has one of these addresses.
  std::vector<std::string> addresses;
  bool warned;         // the every-address warning is printed
  bool judged;         // a page run: judged at the end, and passes
};

void PrintTo(const InspectorCase& c, std::ostream* os) {
  *os << c.name;
}

class InspectorTest : public testing::TestWithParam<InspectorCase> {};

TEST_P(InspectorTest, ServesThePageOnTheAddressAskedFor) {
  const InspectorCase& c = GetParam();
  const int port = FreePort();
  ASSERT_GT(port, 0);
  Child runner;
  const QString page = QString::fromUtf8(c.page);
  ASSERT_TRUE(runner.Start(QStringList{QStringLiteral(CORVELLE_TEST_RUN_PAGE)}
                               << c.args << QStringLiteral("--inspector") << QString::number(port)
                               << page,
                           {QStringLiteral("CORVELLE_PAGE_RUNNER=") + QString::fromUtf8(c.runner)},
                           {QStringLiteral("CORVELLE_SCENARIO"), QStringLiteral("CORVELLE_JOURNAL"),
                            QStringLiteral("CORVELLE_PLUGIN_DIR")}));

  // The page list names the page once it has loaded.
  const QByteArray pageUrl = QUrl::fromLocalFile(page).toEncoded();
  QDeadlineTimer deadline(kStartMs);
  std::optional<Answer> list;
  while (!deadline.hasExpired() && runner.Running()) {
    list = Get(port, QStringLiteral("/"));
    if (list && list->body.contains(pageUrl)) break;
    runner.WaitForEnd(kPollMs);
  }
  if (!list || !list->body.contains(pageUrl)) {
    const bool ended = !runner.Running();
    runner.Stop();
    FAIL() << "no page list naming " << pageUrl.toStdString() << " on 127.0.0.1:" << port
           << (list ? ", got: " + list->body.toStdString() : std::string())
           << (ended ? "; the runner ended with status " + std::to_string(runner.status())
                     : std::string())
           << "\n"
           << runner.Output();
  }
  EXPECT_EQ(list->code, 200);
  // The inspector's own front-end comes from the same server.
  const std::optional<Answer> frontEnd =
      Get(port, QStringLiteral("/webkit/inspector/UserInterface/Main.html?page=1"));
  ASSERT_TRUE(frontEnd.has_value());
  EXPECT_EQ(frontEnd->code, 200);

  // The listening socket, as the kernel has it.
  const std::vector<Listener> listeners = ListenersOn(port);
  ASSERT_FALSE(listeners.empty()) << "nothing listens on port " << port;
  for (const Listener& listener : listeners) {
    EXPECT_NE(std::find(c.addresses.begin(), c.addresses.end(), listener.address),
              c.addresses.end())
        << "listening on " << listener.address << ":" << port;
  }

  // The run lasts until it is interrupted, then ends in order.
  const pid_t owner = OwnerOf(listeners.front().inode);
  if (owner <= 0) {
    FAIL() << "no process holds the listening socket\n" << runner.Output();
  }
  ASSERT_EQ(::kill(owner, SIGTERM), 0);
  if (!runner.WaitForEnd(kEndMs)) {
    FAIL() << "the runner did not end after SIGTERM\n" << runner.Output();
  }
  const QString err = QString::fromStdString(runner.Output());
  EXPECT_EQ(runner.status(), 0) << err.toStdString();
  EXPECT_EQ(err.contains(QStringLiteral("warning: the Web Inspector listens on every address")),
            c.warned)
      << err.toStdString();
  if (c.judged) {
    EXPECT_TRUE(err.contains(QStringLiteral("corvelle-page-runner: ended by SIGTERM\n")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("corvelle-page-runner: passed: "))) << err.toStdString();
  }
  // Nothing listens once the runner has ended.
  EXPECT_TRUE(ListenersOn(port).empty());
}

const std::vector<std::string> kLoopback = {"127.0.0.1", "::ffff:127.0.0.1", "::1"};
const std::vector<std::string> kEveryAddress = {"0.0.0.0", "::"};
const QString kNoPlugin = QStringLiteral("--no-plugin");

INSTANTIATE_TEST_SUITE_P(
    Runs, InspectorTest,
    testing::Values(
        // The plug-in's own page, which is done at once: the run goes on.
        InspectorCase{"page_with_plugin", CORVELLE_TEST_RUNNER, {}, CORVELLE_TEST_SMOKE_PAGE,
                      kLoopback, false, true},
        InspectorCase{"every_address_on_request", CORVELLE_TEST_RUNNER,
                      {kNoPlugin, QStringLiteral("--inspector-any-address")},
                      CORVELLE_TEST_PAGES "/pass.html", kEveryAddress, true, true},
        InspectorCase{"device_kit_runner", CORVELLE_TEST_DEVICE_RUNNER, {kNoPlugin},
                      CORVELLE_TEST_PAGES "/pass.html", kLoopback, false, true},
        InspectorCase{"workbench", CORVELLE_TEST_RUNNER,
                      {kNoPlugin, QStringLiteral("--workbench")}, CORVELLE_TEST_PAGES "/pass.html",
                      kLoopback, false, false}),
    [](const testing::TestParamInfo<InspectorCase>& info) { return std::string(info.param.name); });

}  // namespace
