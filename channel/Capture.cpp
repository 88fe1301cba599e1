#include "channel/Capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

namespace NSPlCorvelle {

const char kCaptureVariable[] = "CORVELLE_CAPTURE";

namespace {

using Json = nlohmann::ordered_json;

// A path as a one-line message shows it: control characters (a line break
// among them) written as \xNN, as the page runner and the simulated service
// show paths.
std::string PrintablePath(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

// How the capture reports on stderr: one line, always this prefix.
void SayOnStderr(const std::string& path, const std::string& why, const char* consequence) {
  fprintf(stderr, "corvelle capture: %s: %s (%s)\n", PrintablePath(path).c_str(), why.c_str(),
          consequence);
  fflush(stderr);
}

constexpr char kNothingCaptured[] = "nothing is captured";
constexpr char kLaterNotWritten[] = "later records are not written";

long long Milliseconds(CaptureFile::Clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// A text of the record as the journal writes it (its non-UTF-8 bytes shown
// as U+FFFD when the line is written out) and beside it, under
// `<key>_b64`, its bytes exactly.
void AddText(Json& record, const char* key, const std::string& text) {
  record[key] = text;
  record[std::string(key) + "_b64"] = Base64(text.data(), text.size());
}

}  // namespace

struct CaptureFile::Record {
  Json json;
};

std::string Base64(const char* data, size_t length) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const unsigned long group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const unsigned long group = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += two ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::unique_ptr<CaptureFile> CaptureFile::Create(const std::string& path, std::string* error) {
  // No link is followed and nothing but a regular file is written (a FIFO
  // would not block the open: O_NONBLOCK; a terminal does not become the
  // process's: O_NOCTTY).  The file is changed only once it is known to be
  // a regular file of this user with no other name, and held by no other
  // capture.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  std::string problem;
  struct stat status {};
  int flags = 0;
  if (fd < 0) {
    // ELOOP: the name is a link; ENXIO: a FIFO without a reader, or a device.
    problem = errno == ELOOP   ? "it is a symbolic link"
              : errno == ENXIO ? "it is not a regular file"
                               : strerror(errno);
  } else if (::fstat(fd, &status) != 0) {
    problem = strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    problem = "it is not a regular file";
  } else if (status.st_uid != ::geteuid()) {
    problem = "it belongs to another user";
  } else if (status.st_nlink != 1) {
    // Another name of the same file (a hard link) would be emptied and
    // overwritten with it.
    problem = "it has " + std::to_string(status.st_nlink) + " names (hard links), not one";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held until the capture is closed: two writers would overwrite each
    // other's records from their own offsets.
    problem = errno == EWOULDBLOCK ? "another capture is writing to it" : strerror(errno);
  } else if ((status.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) {
    problem = std::string("cannot make it readable by its owner only: ") + strerror(errno);
  } else if (::ftruncate(fd, 0) != 0) {
    problem = strerror(errno);
  } else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // A regular file: its writes block (a full disk says so) like any other.
    problem = strerror(errno);
  }
  if (!problem.empty()) {
    if (fd >= 0) ::close(fd);
    if (error != nullptr) *error = "cannot write the capture: " + problem;
    return nullptr;
  }
  std::unique_ptr<CaptureFile> capture(new CaptureFile(fd, path));
  Record first{Json{{"kind", "service"}, {"capture", true}}};
  capture->Write(first, capture->created_);
  return capture;
}

CaptureFile::CaptureFile(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), created_(Clock::now()) {}

CaptureFile::~CaptureFile() {
  ::close(fd_);
}

int CaptureFile::NewConnection() {
  return connections_.fetch_add(1) + 1;
}

long long CaptureFile::LastSequence() const noexcept {
  return lastSequence_.load();
}

template <typename Make>
long long CaptureFile::Add(Clock::time_point at, Make make) noexcept {
  if (!Writing()) return 0;
  try {
    Record record{make()};
    return Write(record, at);
  } catch (...) {
    Fail("a record could not be made");
    return 0;
  }
}

void CaptureFile::Open(int connection, const std::string& name, const std::string& version,
                       const std::string& credential, Clock::time_point at) noexcept {
  Add(at, [&] {
    Json record{{"kind", "open"}, {"connection", connection}};
    AddText(record, "name", name);
    AddText(record, "version", version);
    AddText(record, "credential", credential);
    return record;
  });
}

void CaptureFile::OpenRefused(int connection, Clock::time_point at) noexcept {
  Add(at, [&] {
    return Json{{"kind", "note"},
                {"connection", connection},
                {"text", "the library's Open failed"},
                {"open_failed", true}};
  });
}

void CaptureFile::Execute(int connection, const std::string& command, const std::string* params,
                          size_t paramCount, const std::string& answer, Clock::time_point sent,
                          long long sentAfterSeq, Clock::time_point answered) noexcept {
  Add(sent, [&] {
    Json texts = Json::array();
    Json bytes = Json::array();
    for (size_t i = 0; i < paramCount; ++i) {
      texts.push_back(params[i]);
      bytes.push_back(Base64(params[i].data(), params[i].size()));
    }
    const long long tookMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(answered - sent).count();
    return Json{{"kind", "execute"},
                {"connection", connection},
                {"command", command},
                {"params", std::move(texts)},
                {"answer", answer},
                {"took_ms", (tookMicroseconds + 500) / 1000},
                {"params_b64", std::move(bytes)},
                {"answer_b64", Base64(answer.data(), answer.size())},
                {"sent_after_seq", sentAfterSeq}};
  });
}

long long CaptureFile::Event(int connection, int type, const std::string& param1,
                             const std::string& param2, Clock::time_point at) noexcept {
  return Add(at, [&] {
    return Json{{"kind", "event"},
                {"connection", connection},
                {"type", type},
                {"param1", param1},
                {"param2", param2},
                {"param1_b64", Base64(param1.data(), param1.size())},
                {"param2_b64", Base64(param2.data(), param2.size())}};
  });
}

void CaptureFile::Dropped(int connection, long long eventSeq, const char* reason,
                          Clock::time_point at) noexcept {
  if (eventSeq == 0) return;
  Add(at, [&] {
    return Json{{"kind", "dropped"},
                {"connection", connection},
                {"event_seq", eventSeq},
                {"reason", reason}};
  });
}

void CaptureFile::Close(int connection, Clock::time_point at) noexcept {
  Add(at, [&] { return Json{{"kind", "close"}, {"connection", connection}}; });
}

long long CaptureFile::Write(Record& record, Clock::time_point at) noexcept {
  const char* why = nullptr;
  long long writtenSeq = 0;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Writing()) return 0;
    Json line = {{"seq", ++sequence_}, {"ms", Milliseconds(at - created_)}};
    lastSequence_.store(sequence_);
    line.update(record.json);
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // One write of the whole line, repeated only for what a signal or a
    // nearly full disk cut off.
    size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = n < 0 ? strerror(errno) : "the write failed";
        break;
      }
      written += static_cast<size_t>(n);
    }
    if (why == nullptr) {
      wholeLinesEnd_ += static_cast<off_t>(text.size());
      writtenSeq = sequence_;
    } else if (written > 0) {
      // The part of the line that was written goes again, so the capture
      // ends with its last whole line (no other process writes to the file:
      // this one holds its lock).  Should that fail too, the reader of the
      // capture leaves the cut line out.
      if (::ftruncate(fd_, wholeLinesEnd_) == 0) ::lseek(fd_, wholeLinesEnd_, SEEK_SET);
    }
  } catch (...) {
    why = "a record could not be written out";
  }
  if (why != nullptr) Fail(why);
  return writtenSeq;
}

void CaptureFile::Fail(const char* why) noexcept {
  // Only the first failure is said.
  if (!writing_.exchange(false)) return;
  try {
    SayOnStderr(path_, std::string("cannot write the capture: ") + why, kLaterNotWritten);
  } catch (...) {
    // Nothing else to tell it with.
  }
}

std::unique_ptr<CaptureFile> OpenCapture(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  try {
    std::string error;
    std::unique_ptr<CaptureFile> capture = CaptureFile::Create(path, &error);
    if (capture == nullptr) SayOnStderr(path, error, kNothingCaptured);
    return capture;
  } catch (...) {
    SayOnStderr(path, "cannot write the capture", kNothingCaptured);
    return nullptr;
  }
}

namespace {

std::atomic<CaptureFile*> sProcessCapture{nullptr};
std::once_flag sEnvironmentRead;

// Reads CORVELLE_CAPTURE, once.  The capture it opens lives until the process
// ends: the library's thread may still raise events while static objects are
// destroyed.
void ReadEnvironment() {
  CaptureFile* expected = nullptr;
  std::unique_ptr<CaptureFile> capture = OpenCapture(getenv(kCaptureVariable));
  if (capture != nullptr && sProcessCapture.compare_exchange_strong(expected, capture.get())) {
    capture.release();
  }
}

}  // namespace

CaptureFile* ProcessCapture() {
  try {
    std::call_once(sEnvironmentRead, ReadEnvironment);
  } catch (...) {
    return nullptr;
  }
  return sProcessCapture.load();
}

CaptureFile* SetProcessCapture(CaptureFile* capture) {
  try {
    std::call_once(sEnvironmentRead, ReadEnvironment);
  } catch (...) {
  }
  return sProcessCapture.exchange(capture);
}

}  // namespace NSPlCorvelle
