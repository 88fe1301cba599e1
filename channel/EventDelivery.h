// Service events on their way from the library's thread to page script.
//
// CQorBase::OnEvent (library thread) copies each event into an ExecuteParam
// record, files it among the pending events under a fresh token and posts the
// token with NPN_PluginThreadAsyncCall.  AsyncEvent (plug-in thread) takes the
// record back by its token and calls the callback registered for the event's
// type at that moment.
//
// Pending events are the one place where the two threads meet; they are kept
// under a lock that is never held while calling the browser or page script.
// A record stays filed until it is delivered or its service object is
// destroyed: the destructor marks the object closing (from then on OnEvent
// files nothing), waits until no OnEvent is inside it and takes it off the
// event targets (EventTargets.h: a later OnEvent reads nothing of it), and
// then frees its undelivered records without calling anything.  So no record outlives its
// owner, whether the browser later runs the posted calls (they find nothing
// and do nothing) or drops them.
// Tokens are a count, not addresses: with 64-bit pointers the count never
// wraps, so a late call can never pick up a newer record (with 32-bit ones it
// wraps only after 2^32 events, and never onto a token still filed).
#ifndef CORVELLE_CHANNEL_EVENTDELIVERY_H
#define CORVELLE_CHANNEL_EVENTDELIVERY_H

#include <stddef.h>
#include <stdint.h>

#include "npapi.h"
#include "npruntime.h"

namespace NSPlCorvelle {
class CQorBase;
}

// One service event.  Allocated zero-filled with calloc, its two texts with
// strdup; it owns the texts and is released (texts, then itself, with free)
// exactly once, on the plug-in thread or by its owner's destructor.
struct ExecuteParam {
  int32_t type;                   // event type, 0 to 3
  NPP npp;                        // the owner's instance at delivery
  NPObject* callbackObject;       // the owner's callback object at delivery; borrowed
  char* callbackName;             // the owner's callback name at delivery; borrowed
  char* param1;                   // own NUL-terminated copy of the first text
  char* param2;                   // own copy of the second text
  NSPlCorvelle::CQorBase* owner;  // the service object that received the event
};

namespace NSPlCorvelle {

// Posted with NPN_PluginThreadAsyncCall; `token` names a pending record.  A
// token whose record is gone (its owner was destroyed) does nothing.
void AsyncEvent(void* token);
// Fills npp, callbackObject and callbackName from the record's owner.
void SetEventObject(ExecuteParam* record);
// Call the callback as a function object / as a function named by a text.
// Each takes over the record and releases it.
void Corvelle_AsyncEvent(void* record);
void Corvelle_AsyncEvent_str(void* record);

// Frees the texts and then the record (null allowed).
void ReleaseExecuteParam(ExecuteParam* record);

// Number of records posted and neither delivered nor freed yet, of all
// service objects.
size_t PendingEventCount();

// The allocation functions of records and their text copies (calloc and
// strdup by default), replaceable to exercise a failing allocation on the
// library's thread.  Null restores the default.
using RecordCallocFunction = void* (*)(size_t count, size_t size);
using RecordStrdupFunction = char* (*)(const char* text);
void SetRecordAllocators(RecordCallocFunction zeroAllocate, RecordStrdupFunction duplicate);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_CHANNEL_EVENTDELIVERY_H
