// The plug-in's channel to the Corvelle media service: opens the connection
// through libQor, sends commands as a name plus four (or ten) texts, decodes
// the tagged answers, and holds the per-instance state that event delivery
// needs (instance handle and the four script callbacks).
#ifndef CORVELLE_CHANNEL_CQORBASE_H
#define CORVELLE_CHANNEL_CQORBASE_H

#include <qor/qor.h>
#include <stddef.h>

#include <array>
#include <atomic>
#include <string>

#include "base/NpnObject.h"
#include "base/NpnText.h"
#include "base/Types.h"
#include "channel/Capture.h"
#include "channel/EventTargets.h"
#include "npapi.h"
#include "npruntime.h"

namespace NSPlCorvelle {

class CQorBase : public qor::CQorPluginWrapper {
 public:
  explicit CQorBase(char* widgetPath);
  ~CQorBase() override;

  // Called by libQor on its own thread for every service event.  Once the
  // object is closing it files and posts nothing and returns false.
  bool OnEvent(int type, std::string param1, std::string param2) override;

  // Frees the records of this object's events that were posted to the
  // plug-in thread and not delivered yet; none of them reaches page script.
  // Plug-in thread; the destructor calls it once no OnEvent can file one.
  void CancelPendingEvents();

  bool Open(std::string name, std::string version, std::string credential);
  // Closes the channel; only the first call reaches the library.  The library
  // may still be inside OnEvent on this object when it returns, or about to
  // call it: see CloseChannel.
  void Close();

  // The Execute family: a command name and its parameter texts, sent
  // synchronously; returns the service's tagged answer.  Integers are sent as
  // their "%d" text.  The NPPluginObjInfo context is accepted and unused.
  std::string Execute(std::string command, std::string p1, std::string p2, std::string p3,
                      std::string p4);
  std::string Execute(NPPluginObjInfo* info, std::string command, std::string p1, std::string p2,
                      std::string p3, std::string p4);
  std::string Execute(NPPluginObjInfo* info, std::string command, int p1, std::string p2, int p3,
                      int p4);
  std::string Execute(NPPluginObjInfo* info, std::string command, std::string p1, int p2, int p3,
                      int p4);
  std::string Execute(NPPluginObjInfo* info, std::string command, int p1, int p2, int p3, int p4);
  std::string ExecuteWithTenParameters(std::string command, std::string p1, std::string p2,
                                       std::string p3, std::string p4, std::string p5,
                                       std::string p6, std::string p7, std::string p8,
                                       std::string p9, std::string p10);
  std::string ExecuteWithTenParameters(NPPluginObjInfo* info, std::string command, std::string p1,
                                       std::string p2, std::string p3, std::string p4,
                                       std::string p5, std::string p6, std::string p7,
                                       std::string p8, std::string p9, std::string p10);

  // Decoders of the tagged answer.  'E' error, 'I' integer, 'A' text,
  // 'U' UTF-16 text (machine byte order, last unit 0).  An empty answer has
  // no tag and none of them accepts it.
  static bool IsError(std::string& result);
  // 'I': the rest read as a base-10 int (blanks and sign allowed, stops at
  // the first non-digit, no digits is 0, out of range clamps).
  static bool GetInteger(std::string& result, int* value);
  // 'A': the rest, up to its first NUL.
  static bool GetASCII(std::string& result, std::string& out);
  // 'A': the rest, up to its first NUL, into a buffer of `capacity` bytes,
  // always NUL-terminated.  A text that does not fit is cut to the longest
  // prefix that fits without splitting a UTF-8 character.
  static bool GetASCII(std::string& result, char* out, size_t capacity);
  // 'U': converted to UTF-8 into a buffer of `capacity` bytes, always
  // NUL-terminated, cut like GetASCII.  The tag alone gives the empty text.
  static bool GetUNICODE(std::string& result, char* out, size_t capacity);

  // The callback slots: per event type, the function object and the function
  // name that page script registered (either, both or none); event delivery
  // reads them when an event arrives.  Plug-in thread only.
  //
  // Registers `object` (not null) for `type`: takes a reference to it, then
  // gives back the one of the object registered before, so that registering
  // the registered object again keeps it.
  void SetCallbackObject(EventType type, NPObject* object);
  // Registers a NUL-terminated copy of `length` bytes of `name` for `type`,
  // after freeing the name registered before.  False, and no name registered,
  // when the copy cannot be allocated.
  bool SetCallbackName(EventType type, const char* name, size_t length);
  // What is registered for `type` (borrowed), or null.
  NPObject* CallbackObject(EventType type) const;
  const char* CallbackName(EventType type) const;
  // Gives back every registered object, then frees every registered name, in
  // event type order.
  void ReleaseCallbacks();

  // The browser window's script object; borrowed (the instance owns it).
  NPObject* windowObject;
  // The plug-in instance.  Written on the plug-in thread, read by OnEvent on
  // the library's thread.
  std::atomic<NPP> npp;

 private:
  // The callback slots, by event type: one reference to each object, one
  // NPN_MemAlloc'd text per name.  Only the slot operations above touch them.
  // (Among the public fields, in their place: the fields keep their order.)
  NpnObject callbackObjects[kEventTypeCount];
  NpnText callbackNames[kEventTypeCount];

 public:
  std::string widgetPath;

 protected:
  // Builds the credential and opens the connection.  Called by the
  // most-derived constructor, once the object is complete: from Open on,
  // libQor may call the virtual OnEvent on its own thread.
  void OpenChannel();

  // Marks the object closing, closes the channel, waits (without bound, and
  // holding no lock the library's thread may wait for) until no OnEvent is
  // inside the object any more and takes it off the event targets: an
  // OnEvent that comes later reads nothing of it.  The most-derived
  // destructor calls it first; later calls change nothing.  Plug-in thread.
  //
  // What this relies on from libQor: its own destructor does not return
  // while an OnEvent call it has begun on the object (decided on, entered or
  // not) is still to finish.  Close() need not wait for anything.  A library
  // that calls OnEvent after its destructor has returned breaks that
  // contract: nothing here can make that safe.
  void CloseChannel();

 private:
  // Where every overload of the Execute family sends its command: to the
  // library, or, when capturing, through CapturedExecute.  The texts come
  // by reference and are moved only into where they go.
  template <typename... Texts>
  std::string Send(std::string&& command, Texts&&... params);
  // The capture path of the Execute family: sends the same texts, then
  // records the command, its answer and how long the library took.
  template <size_t N>
  std::string CapturedExecute(std::string command, std::array<std::string, N> params);

  // The one line CloseChannel logs when its wait for an OnEvent lasts.
  static void LogLongTeardownWait();

  // The process's capture when this object was made, null when off (the one
  // test the call and event paths pay), and this channel's number in it.
  // Set before Open, so the library's thread reads them as they stay.
  CaptureFile* const capture_;
  int captureConnection_ = 0;

  // Close has been called.  Plug-in thread only.
  bool channelClosed = false;
  // Set once, by CloseChannel, before the library's Close; read by OnEvent
  // once it is counted inside.
  std::atomic<bool> closing{false};
  // This object's place among the event targets (see EventTargets.h).
  EventTargets::Place eventTarget_;
};

// The secret part of the service credential: CORVELLE_CREDENTIAL_KEY from the
// environment when set, else the value the plug-in was built with.
std::string CredentialKey();

// The credential as the log and the capture write it: the secret between its
// first and last '|' masked ("Corvelle|********|/apps/news"), the whole of
// it ("<redacted>") when it has fewer than two '|'.
std::string RedactCredential(const std::string& credential);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_CHANNEL_CQORBASE_H
