// Reading a scenario file: only a regular file of at most
// kMaxScenarioFileBytes, refused at once otherwise.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "simulator/parse_errors.h"
#include "simulator/scenario.h"

namespace corvelle {
namespace sim {
namespace {

ScenarioResult FileError(const std::string& path, const std::string& problem) {
  ScenarioResult result;
  result.error = PrintablePath(path) + ": " + problem;
  result.errors.push_back(result.error);
  return result;
}

// What a file that is not a regular one is, for its error.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Closes a file descriptor at the end of its scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ScenarioResult LoadScenarioFile(const std::string& path) {
  const std::string tooLarge = "the scenario file is larger than the limit of " +
                               std::to_string(kMaxScenarioFileBytes) + " bytes";
  // Opened without blocking, so that a FIFO without a writer is refused below
  // instead of waiting for one.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    const int error = errno;
    if (error == EISDIR) return FileError(path, "cannot open the scenario file: it is a directory");
    return FileError(path, std::string("cannot open the scenario file: ") + std::strerror(error));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return FileError(path, std::string("cannot read the scenario file: ") + std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    return FileError(path, "cannot open the scenario file: it is a directory");
  }
  if (!S_ISREG(status.st_mode)) {
    return FileError(path, std::string("cannot read the scenario file: it is ") +
                               KindOf(status.st_mode) + ", not a regular file");
  }
  if (static_cast<std::uint64_t>(status.st_size) > kMaxScenarioFileBytes) {
    return FileError(path, tooLarge);
  }
  // The file may grow while it is read: one byte more than the limit is
  // enough to tell.
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t count = ::read(file.get(), chunk, sizeof(chunk));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      return FileError(path, std::string("cannot read the scenario file: ") + std::strerror(errno));
    }
    if (count == 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
    if (text.size() > kMaxScenarioFileBytes) return FileError(path, tooLarge);
  }
  return ParseScenario(text, path);
}

}  // namespace sim
}  // namespace corvelle
