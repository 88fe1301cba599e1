// Carries service events from the library's thread to page script.
#include "channel/EventDelivery.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/Log.h"
#include "base/LogText.h"
#include "base/NpnObject.h"
#include "base/NpnText.h"
#include "base/NpnVariant.h"
#include "base/ScriptLiteral.h"
#include "base/npn.h"
#include "channel/CQorBase.h"

namespace NSPlCorvelle {

namespace {

std::atomic<RecordCallocFunction> sZeroAllocate{nullptr};
std::atomic<RecordStrdupFunction> sDuplicate{nullptr};

void* ZeroAllocate(size_t count, size_t size) {
  RecordCallocFunction allocate = sZeroAllocate.load(std::memory_order_acquire);
  return allocate != nullptr ? allocate(count, size) : calloc(count, size);
}

char* Duplicate(const char* text) {
  RecordStrdupFunction duplicate = sDuplicate.load(std::memory_order_acquire);
  return duplicate != nullptr ? duplicate(text) : strdup(text);
}

struct RecordRelease {
  void operator()(ExecuteParam* record) const { ReleaseExecuteParam(record); }
};
// Sole owner of a record that is not filed among the pending events.
using RecordPtr = std::unique_ptr<ExecuteParam, RecordRelease>;

// The records posted to the plug-in thread and not yet taken back, by token.
// Filed on the library's thread, taken and dropped on the plug-in thread.
class PendingEvents {
 public:
  // Files `record` (written in the capture as `capturedSeq`, 0: not
  // captured) and returns its token; 0 when it cannot be filed, or when its
  // owner is `closing` (checked under the lock that DropOwner takes, so
  // nothing is filed once the owner's records have been dropped).
  uintptr_t File(ExecuteParam* record, long long capturedSeq,
                 const std::atomic<bool>& closing) noexcept {
    try {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing.load()) return 0;
      // 0 stands for no record; a count that wraps (only possible where
      // pointers are 32 bits) skips the tokens still filed.
      do {
        ++lastToken_;
      } while (lastToken_ == 0 || records_.count(lastToken_) != 0);
      records_.emplace(lastToken_, Filed{record, capturedSeq});
      return lastToken_;
    } catch (...) {
      return 0;
    }
  }

  // Unfiles the record of `token` and hands it over; null when there is none.
  ExecuteParam* Take(uintptr_t token) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = records_.find(token);
    if (found == records_.end()) return nullptr;
    ExecuteParam* record = found->second.record;
    records_.erase(found);
    return record;
  }

  // Unfiles and frees every record of `owner`; adds the capture's seq of
  // each captured one to `capturedSeqs` as far as memory allows.  Freeing
  // calls nothing else.
  void DropOwner(const CQorBase* owner, std::vector<long long>& capturedSeqs) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
      if (it->second.record->owner == owner) {
        if (it->second.capturedSeq != 0) {
          try {
            capturedSeqs.push_back(it->second.capturedSeq);
          } catch (...) {
            // Not noted in the capture; the record is freed all the same.
          }
        }
        ReleaseExecuteParam(it->second.record);
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
  }

  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
  }

 private:
  struct Filed {
    ExecuteParam* record;
    long long capturedSeq;
  };
  mutable std::mutex mutex_;
  uintptr_t lastToken_ = 0;
  std::unordered_map<uintptr_t, Filed> records_;
};

// Built in static storage on first use and never destroyed: the library's
// thread may still raise events while the process exits and static objects
// are being destroyed.  Building it allocates nothing.
PendingEvents& Pending() {
  alignas(PendingEvents) static unsigned char storage[sizeof(PendingEvents)];
  static PendingEvents* const pending = new (storage) PendingEvents();
  return *pending;
}

// Appends a String holding an NPN_MemAlloc'd copy of `text` (a missing text
// gives the empty String); false when the copy fails.
template <size_t N>
bool AppendTextArgument(NpnArguments<N>& arguments, const char* text) {
  if (text == nullptr) text = "";
  return arguments.AppendString(text, strlen(text));
}

// The script that calls the page function `name` with the two texts as
// string literals: name("text1","text2"); -- a missing text leaves out its
// literal (and, for the first, only the literal).  The script is NUL-
// terminated in a buffer sized from the escaped texts; its length without the
// NUL goes to `length`.  Null when it cannot be allocated.
NpnText ComposeCallScript(const char* name, const char* text1, const char* text2,
                          uint32_t* length) {
  const size_t nameLength = strlen(name);
  size_t size = nameLength + 3;  // "(" and ");"
  if (text1 != nullptr) size += ScriptStringLiteralSize(text1);
  if (text2 != nullptr) size += 1 + ScriptStringLiteralSize(text2);  // ","
  if (size >= UINT32_MAX) return nullptr;

  NpnText script(static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(size + 1))));
  if (script == nullptr) return nullptr;
  char* out = script.get();
  memcpy(out, name, nameLength);
  out += nameLength;
  *out++ = '(';
  if (text1 != nullptr) out = WriteScriptStringLiteral(out, text1);
  if (text2 != nullptr) {
    *out++ = ',';
    out = WriteScriptStringLiteral(out, text2);
  }
  *out++ = ')';
  *out++ = ';';
  *out = '\0';
  *length = static_cast<uint32_t>(size);
  return script;
}

}  // namespace

void ReleaseExecuteParam(ExecuteParam* record) {
  if (record == nullptr) return;
  if (record->param1 != nullptr) free(record->param1);
  if (record->param2 != nullptr) free(record->param2);
  free(record);
}

size_t PendingEventCount() {
  return Pending().Count();
}

void SetRecordAllocators(RecordCallocFunction zeroAllocate, RecordStrdupFunction duplicate) {
  sZeroAllocate.store(zeroAllocate, std::memory_order_release);
  sDuplicate.store(duplicate, std::memory_order_release);
}

bool CQorBase::OnEvent(int type, std::string param1, std::string param2) {
  // The library may hold a lock of its own across this call that the plug-in
  // thread waits for inside PrintLog: this thread must not wait for the log
  // lock without bound.
  const LibraryThreadLogging libraryThread;
  // Looked up by address first: a call that comes after the destructor has
  // taken the object off the event targets reads nothing of it.  Once
  // counted inside, the object stays until the call has returned.
  const EventTargets::Inside inside(this);
  if (!inside) return false;
  // Every event the library raises is captured, also one that arrives while
  // the object closes; one the plug-in then does not post is noted as
  // dropped, with why, so that a replay leaves it out too.
  long long capturedSeq = 0;
  if (capture_ != nullptr) {
    capturedSeq =
        capture_->Event(captureConnection_, type, param1, param2, CaptureFile::Clock::now());
  }
  const auto dropped = [&](const char* reason) {
    if (capturedSeq != 0) {
      capture_->Dropped(captureConnection_, capturedSeq, reason, CaptureFile::Clock::now());
    }
  };
  if (closing.load()) {
    dropped("the channel is closing");
    return false;
  }
  CORVELLE_LOG("[%s][%d]type : %d, param1 : %s, param2 : %s", type,
               LogText(param1.data(), param1.size()).c_str(),
               LogText(param2.data(), param2.size()).c_str());
  if (static_cast<unsigned int>(type) >= kEventTypeCount) {
    dropped("no callback takes an event of this type");
    return true;
  }
  NPP instance = npp.load();
  if (instance == nullptr) {
    dropped("the instance is not ready yet");
    return false;
  }

  RecordPtr record(static_cast<ExecuteParam*>(ZeroAllocate(1, sizeof(ExecuteParam))));
  if (record == nullptr) {
    dropped("out of memory");
    return false;
  }
  record->owner = this;
  record->type = type;
  record->param1 = Duplicate(param1.c_str());
  record->param2 = Duplicate(param2.c_str());
  // Without both texts the event is dropped: a callback never sees a part.
  if (record->param1 == nullptr || record->param2 == nullptr) {
    dropped("out of memory");
    return false;
  }

  const uintptr_t token = Pending().File(record.get(), capturedSeq, closing);
  if (token == 0) {
    dropped("it could not be posted (the channel is closing, or out of memory)");
    return false;
  }
  // Filed: the pending events own the record now, and the plug-in thread may
  // take it as soon as the token is posted.
  record.release();
  NPN_PluginThreadAsyncCall(instance, AsyncEvent, reinterpret_cast<void*>(token));
  return true;
}

void CQorBase::CancelPendingEvents() {
  std::vector<long long> capturedSeqs;
  Pending().DropOwner(this, capturedSeqs);
  // Noted once the pending events' lock is given back.
  for (const long long seq : capturedSeqs) {
    capture_->Dropped(captureConnection_, seq, "the instance was destroyed before it was delivered",
                      CaptureFile::Clock::now());
  }
}

void AsyncEvent(void* token) {
  // A record is filed only while its owner lives (the owner's destructor
  // drops its records), so a record found here has a live owner.
  RecordPtr record(Pending().Take(reinterpret_cast<uintptr_t>(token)));
  if (record == nullptr || record->owner == nullptr || record->owner->npp.load() == nullptr) return;
  SetEventObject(record.get());
  if (record->callbackObject != nullptr) {
    Corvelle_AsyncEvent(record.release());
  } else if (record->callbackName != nullptr) {
    Corvelle_AsyncEvent_str(record.release());
  }
}

void SetEventObject(ExecuteParam* record) {
  if (record == nullptr || record->owner == nullptr) return;
  const CQorBase& owner = *record->owner;
  record->npp = owner.npp.load();
  record->callbackObject = nullptr;
  record->callbackName = nullptr;
  if (static_cast<unsigned int>(record->type) < kEventTypeCount) {
    const EventType type = static_cast<EventType>(record->type);
    record->callbackObject = owner.CallbackObject(type);
    record->callbackName = const_cast<char*>(owner.CallbackName(type));
  }
}

// The page's callback may destroy the instance (and with it the owner and its
// callback slots) while it runs.  Both handlers therefore take everything
// they need before calling into the page, and afterwards touch only what they
// hold themselves: the record, their own references and copies.

void Corvelle_AsyncEvent(void* param) {
  RecordPtr record(static_cast<ExecuteParam*>(param));
  if (record == nullptr || record->callbackObject == nullptr) return;

  // The two texts as Strings; a first one already made is given back before
  // the failure is logged.
  NpnArguments<2> args;
  if (!AppendTextArgument(args, record->param1) || !AppendTextArgument(args, record->param2)) {
    args.Release();
    CORVELLE_LOG("[%s][%d]=======MEMORY ALLOCATION FAILED!!!");
    return;
  }

  NpnVariant result;
  {
    // A reference of our own for the call: the callback may replace itself
    // in its slot, which gives back the slot's reference, while it runs.
    const NpnObject callback = NpnObject::Retain(record->callbackObject);
    NPN_InvokeDefault(record->npp, callback, args.data(), args.size(), result.get());
  }
  // The arguments are given back before the result.
  args.Release();
}

void Corvelle_AsyncEvent_str(void* param) {
  RecordPtr record(static_cast<ExecuteParam*>(param));
  if (record == nullptr) return;
  CORVELLE_LOG("[%s][%d] Inside Corvelle_AsyncEvent_str  = %s, param1=%s, param2=%s",
               LogText(record->callbackName).c_str(), LogText(record->param1).c_str(),
               LogText(record->param2).c_str());
  if (record->callbackName == nullptr) return;

  uint32_t length = 0;
  NpnText script = ComposeCallScript(record->callbackName, record->param1, record->param2, &length);
  if (script == nullptr) {
    CORVELLE_LOG("[%s][%d]=======MEMORY ALLOCATION FAILED!!!");
    return;
  }
  CORVELLE_LOG("[%s][%d]=======Value of script = %s", LogText(script.get(), length).c_str());

  NpnObject window;
  NPN_GetValue(record->npp, NPNVWindowNPObject, window.Receive());
  // The result is given back whether or not anything was evaluated, and
  // before the window object.
  NpnVariant result;
  bool evaluated = false;
  // Without a window object there is nothing to evaluate the script in.
  if (window != nullptr) {
    NPString text;
    text.UTF8Characters = script.get();
    text.UTF8Length = length;
    evaluated = NPN_Evaluate(record->npp, window, &text, result.get());
  }

  script.reset();
  CORVELLE_LOG("[%s][%d] NPNFuncs.evaluate ret = %d", evaluated ? 1 : 0);
  record.reset();
}

}  // namespace NSPlCorvelle
