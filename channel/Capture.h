// The capture: with CORVELLE_CAPTURE naming a file, every channel opened,
// every command sent with its answer and how long the library took, every
// event the library raised and every channel closed, written to that file in
// the simulated service's journal format (one JSON object per line), with the
// texts also byte-exact in base64.  Off when the variable is unset or empty:
// then no file is touched and a channel pays one pointer test per call and
// per event.
//
// A capture changes nothing that crosses either boundary: the channel sends
// the same bytes to the library and hands the same answers and events on.  A
// capture that cannot be written never fails a call: it says so once on
// stderr and records nothing more.
#ifndef CORVELLE_CHANNEL_CAPTURE_H
#define CORVELLE_CHANNEL_CAPTURE_H

#include <stddef.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace NSPlCorvelle {

// The environment variable that names the capture file.
extern const char kCaptureVariable[];

class CaptureFile {
 public:
  using Clock = std::chrono::steady_clock;

  // Creates the file at `path`, or empties it, readable and writable by its
  // owner only (an existing file with wider permissions is narrowed to
  // that), locks it for this capture alone and writes the first record.
  // Null, with `error` set to one line, when `path` is a symbolic link, is
  // not a regular file, belongs to another user, has another name (a hard
  // link), is locked by another capture or cannot be opened.
  static std::unique_ptr<CaptureFile> Create(const std::string& path, std::string* error);
  ~CaptureFile();

  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  // A number for a channel being opened: 1, 2, ... in opening order.
  int NewConnection();

  // The `seq` of the last record written so far: taken just before a
  // command goes to the library, it places the command among the records
  // (an event the library raises during the call is written after it).
  long long LastSequence() const noexcept;

  // The records.  `at` is when it happened (an execute: when the command was
  // sent, `sentAfterSeq` what LastSequence said then); `credential` is
  // already masked.  Thread-safe; never throws.
  void Open(int connection, const std::string& name, const std::string& version,
            const std::string& credential, Clock::time_point at) noexcept;
  void OpenRefused(int connection, Clock::time_point at) noexcept;
  void Execute(int connection, const std::string& command, const std::string* params,
               size_t paramCount, const std::string& answer, Clock::time_point sent,
               long long sentAfterSeq, Clock::time_point answered) noexcept;
  // Answers the event's `seq`, 0 when it was not written.
  long long Event(int connection, int type, const std::string& param1, const std::string& param2,
                  Clock::time_point at) noexcept;
  // The plug-in did not deliver the event written as `eventSeq` (not 0),
  // for `reason`.
  void Dropped(int connection, long long eventSeq, const char* reason,
               Clock::time_point at) noexcept;
  void Close(int connection, Clock::time_point at) noexcept;

  // Whether records are still written (false after a failed write).
  bool Writing() const { return writing_.load(std::memory_order_relaxed); }

 private:
  CaptureFile(int fd, std::string path);
  struct Record;
  // Writes the record that `make` returns, while records are written, and
  // answers its `seq` (0: not written); one that cannot be made counts as a
  // failed write.
  template <typename Make>
  long long Add(Clock::time_point at, Make make) noexcept;
  long long Write(Record& record, Clock::time_point at) noexcept;
  void Fail(const char* why) noexcept;

  std::mutex mutex_;  // one whole line per write; guards sequence_ and wholeLinesEnd_
  const int fd_;      // holds the file's lock (flock) until it is closed
  const std::string path_;
  const Clock::time_point created_;
  long long sequence_ = 0;
  std::atomic<long long> lastSequence_{0};  // sequence_, for LastSequence without the mutex
  off_t wholeLinesEnd_ = 0;  // the size of the file's whole lines
  std::atomic<bool> writing_{true};
  std::atomic<int> connections_{0};
};

// The capture that `path`, the value of CORVELLE_CAPTURE, names: null when
// it is null or empty, and when the file cannot be created, which is then
// said on stderr in one line.
std::unique_ptr<CaptureFile> OpenCapture(const char* path);

// The capture of this process: made from CORVELLE_CAPTURE the first time it
// is asked for (a file that cannot be created is said once on stderr, and
// nothing is captured), or the one set by SetProcessCapture.  Null when off.
// A channel asks once, when it is made.
CaptureFile* ProcessCapture();

// Makes `capture` (borrowed; null: none) the process's capture for channels
// made from now on, instead of the environment's; returns the one before.
// For tests.
CaptureFile* SetProcessCapture(CaptureFile* capture);

// Standard base64 (RFC 4648, with padding) of `length` bytes.
std::string Base64(const char* data, size_t length);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_CHANNEL_CAPTURE_H
