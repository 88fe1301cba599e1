/*
 * Create opens and checks the journal file; Write then turns each record into one JSON line under
 * a mutex, prefixing "seq" and "ms". After the first failed write failed_ stops every later write,
 * and Error tells why.
 */
#include "simulator/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "simulator/parse_errors.h"

namespace corvelle {
namespace sim {
namespace {

std::string CannotWrite(const std::string& path, const std::string& why) {
  return PrintablePath(path) + ": cannot write the journal: " + why;
}

// Whether `fd` is the file at `path`.
bool IsFile(int fd, const std::string& path) {
  // Device and inode are compared, so two spellings of one file, links included, count as the same
  // file.
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::unique_ptr<Journal> Journal::Create(const std::string& path, std::string* error,
                                         const std::string& input) {
  std::string problem;
  // Opened without emptying it: it is emptied only once it is known not to
  // be the input.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat status {};
  if (fd < 0) {
    problem = CannotWrite(path, std::strerror(errno));
  } else if (!input.empty() && IsFile(fd, input)) {
    problem = CannotWrite(path, "it is the scenario file " + PrintablePath(input));
  } else if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
    problem = CannotWrite(path, std::strerror(errno));
  }
  // fdopen takes over the descriptor; when it fails the descriptor is still closed below.
  std::FILE* file = problem.empty() ? ::fdopen(fd, "w") : nullptr;
  if (problem.empty() && file == nullptr) problem = CannotWrite(path, std::strerror(errno));
  if (!problem.empty()) {
    if (fd >= 0) ::close(fd);
    if (error != nullptr) *error = problem;
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(file, path));
}

Journal::Journal(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)), created_(std::chrono::steady_clock::now()) {}

Journal::~Journal() {
  std::fclose(file_);
}

void Journal::Write(nlohmann::ordered_json record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return;
  const char* why = nullptr;
  try {
    // "seq" and "ms" go in first so that ordered_json writes them first; update then overwrites
    // them if the record has the same keys.
    nlohmann::ordered_json line = {{"seq", ++sequence_},
                                   {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - created_)
                                              .count()}};
    line.update(record);
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    // errno is cleared so that a value left over from an earlier call is not reported as this
    // write's cause.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
        std::fflush(file_) != 0) {
      why = errno != 0 ? std::strerror(errno) : "the write failed";
    }
  } catch (...) {
    why = "a record could not be written out";
  }
  if (why == nullptr) return;
  // Set before the message is built, so a throw while building it still stops later writes.
  failed_ = true;
  try {
    error_ = CannotWrite(path_, std::string(why) + " (later records are not written)");
    ReportOnStderr(error_);
  } catch (...) {
    // Error() still tells that records were lost.
  }
}

std::string Journal::Error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // failed_ with an empty error_ means building the message threw; this still reports that records
  // were lost.
  if (failed_ && error_.empty()) return CannotWrite(path_, "records were lost");
  return error_;
}

void ReportOnStderr(const std::string& line) {
  std::fprintf(stderr, "corvelle simulator: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace sim
}  // namespace corvelle
