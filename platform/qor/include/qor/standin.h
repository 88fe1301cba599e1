// Extras of the libQor stand-in that the platform library does not have:
// a replaceable service backend, event raising on the library's own thread,
// and a log sink.  Only tests, the simulator and tools use this header; the
// plug-in itself sees nothing but <qor/qor.h>.
#ifndef QOR_STANDIN_H
#define QOR_STANDIN_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace qor {
namespace standin {

// One open channel (one CQorPluginWrapper), as a backend sees it.
class QOR_API Connection {
 public:
  virtual ~Connection();
  // Process-unique, never reused.
  virtual int Id() const = 0;
  // Queues a service event; the library's event thread later calls the
  // wrapper's OnEvent with it, unless the channel has been closed by then.
  // Returns at once; safe from any thread.
  virtual void RaiseEvent(int type, std::string param1, std::string param2) = 0;
};

// What answers the channel's calls.  Calls come on the caller's thread.
class QOR_API ServiceBackend {
 public:
  virtual ~ServiceBackend();
  virtual bool Open(Connection& connection, const std::string& name, const std::string& version,
                    const std::string& credential) = 0;
  // `params` holds 4 texts, or 10 for the ten-parameter form.
  virtual std::string Execute(Connection& connection, const std::string& command,
                              const std::vector<std::string>& params) = 0;
  virtual void Close(Connection& connection) = 0;
};

// Installs the backend that new and existing channels use from the next call
// on.  A null backend restores the default (the simulated service).
QOR_API void SetBackend(std::shared_ptr<ServiceBackend> backend);
QOR_API std::shared_ptr<ServiceBackend> GetBackend();

// What a tool running in the same process (the page developer's workbench)
// may do with a backend that offers it; the simulated service does.  Records
// and state are JSON object texts, so that this interface stays the same
// whatever a backend keeps.
class QOR_API ServiceControl {
 public:
  virtual ~ServiceControl();
  // Raises an event on every open channel, as the service itself would (it
  // is recorded in the journal); returns the number of channels, or -1 when
  // the backend refuses the event (the simulated service: a type outside 0
  // to 3, which no callback property takes) and nothing was raised.
  virtual int RaiseEvent(int type, const std::string& param1, const std::string& param2) = 0;
  // Raises `count` copies of the event at once on every open channel (a
  // burst).  A backend without bursts of its own raises them one by one;
  // the simulated service refuses (-1) a count outside 1 to 10000.
  virtual int RaiseEvents(int type, const std::string& param1, const std::string& param2,
                          int count) {
    int channels = -1;
    for (int i = 0; i < count; ++i) channels = RaiseEvent(type, param1, param2);
    return channels;
  }
  // Receives every record the backend writes to its journal, one JSON object
  // text each, on the thread that writes it and under the backend's lock: it
  // must return quickly and must not call the backend.  An empty listener
  // stops it; once this returns, the previous listener is not called again.
  using RecordListener = std::function<void(const std::string& record)>;
  virtual void SetRecordListener(RecordListener listener) = 0;
  // Writes a record {"kind": "note", "text": text} (a page reload, say).
  virtual void Note(const std::string& text) = 0;
  // The backend's state as a JSON object (what it holds is the backend's
  // own; the simulated service's is described in simulator/README.md).
  virtual std::string State() = 0;
  // Applies a change given as a JSON object (the simulated service's
  // failures among it: {"faults": {...}}); "" on success, else one line
  // saying what was refused (nothing is changed then).
  virtual std::string ChangeState(const std::string& change) = 0;
  // Reads the configuration file at `path` and follows it from now on.
  // Returns its errors, one line each; when there are any, nothing changes.
  virtual std::vector<std::string> LoadConfiguration(const std::string& path) = 0;
};

// The installed backend's control; null when the backend offers none.
QOR_API std::shared_ptr<ServiceControl> GetServiceControl();

// Blocks until every event raised before the call has been handed to its
// wrapper's OnEvent (and that call returned) or dropped because the channel
// was closed.  Must not be called from inside OnEvent.
QOR_API void FlushEvents();

// Receives every PrintLog line (already formatted).  An empty sink restores
// the default: stderr, subject to the QOR_LOG environment variable
// ("0"/"off" silences it).  QOR_LOG is read at the first line logged and
// again at every call of SetLogSink, not at every line.
using LogSink = std::function<void(unsigned module, unsigned level, const std::string& text)>;
QOR_API void SetLogSink(LogSink sink);

// The backend that answers while none is installed, the same object on every
// call.  The stand-in does not define it: the service built into libQor (the
// simulator) does, so the library links only together with one.  Not exported.
std::shared_ptr<ServiceBackend> DefaultBackend();

}  // namespace standin
}  // namespace qor

#endif  // QOR_STANDIN_H
