#include "channel/CQorBase.h"

#include <stdlib.h>
#include <string.h>
#include <unicode/ustring.h>

#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

#include "base/Decimal.h"
#include "base/Log.h"
#include "base/LogText.h"
#include "base/Utf8.h"
#include "base/npn.h"

#ifndef CORVELLE_CREDENTIAL_KEY_DEFAULT
#error "CORVELLE_CREDENTIAL_KEY_DEFAULT must be set by the build"
#endif

namespace NSPlCorvelle {

namespace {

constexpr char kServiceName[] = "Corvelle";
constexpr char kServiceVersion[] = "1.0";

// Decimal text of an int, as the service expects numbers: the "%d" text,
// without going through printf (every integer parameter of every command
// passes here).
std::string IntText(int value) {
  char buffer[16];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, written.ptr);
}

// Length of the payload after the tag (which starts at result.c_str() + 1),
// up to its first NUL byte.  Read in place: the answer is not copied.
size_t TextAfterTagLength(const std::string& result) {
  return strnlen(result.c_str() + 1, result.size() - 1);
}

// Copies `length` bytes of `text` into a buffer of `capacity` bytes, cut to
// fit, NUL-terminated.
void CopyCut(const char* text, size_t length, char* out, size_t capacity) {
  size_t n = Utf8PrefixLength(text, length, capacity - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

std::string RedactCredential(const std::string& credential) {
  size_t first = credential.find('|');
  size_t last = credential.rfind('|');
  if (first == std::string::npos || last == first) return "<redacted>";
  return credential.substr(0, first + 1) + "********" + credential.substr(last);
}

std::string CredentialKey() {
  const char* fromEnvironment = getenv("CORVELLE_CREDENTIAL_KEY");
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
  return CORVELLE_CREDENTIAL_KEY_DEFAULT;
}

CQorBase::CQorBase(char* path)
    : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN),
      windowObject(nullptr),
      npp(nullptr),
      widgetPath(path != nullptr ? path : ""),
      capture_(ProcessCapture()) {
  EventTargets::Add(this, eventTarget_);
}

void CQorBase::OpenChannel() {
  std::string credential = std::string(kServiceName) + "|" + CredentialKey() + "|" + widgetPath;
  CORVELLE_LOG("[%s][%d]BBQ!! credential is called.  \n");
  Open(kServiceName, kServiceVersion, credential);
}

CQorBase::~CQorBase() {
  CloseChannel();
  // No OnEvent is inside the object and none will file a record any more:
  // what is still pending can be freed for good.
  CancelPendingEvents();
  ReleaseCallbacks();
  windowObject = nullptr;
  npp.store(nullptr);
}

namespace {

bool IsEventType(EventType type) {
  return static_cast<unsigned int>(type) < kEventTypeCount;
}

}  // namespace

void CQorBase::SetCallbackObject(EventType type, NPObject* object) {
  if (!IsEventType(type) || object == nullptr) return;
  callbackObjects[type] = NpnObject::Retain(object);
}

bool CQorBase::SetCallbackName(EventType type, const char* name, size_t length) {
  if (!IsEventType(type)) return false;
  callbackNames[type].reset();
  callbackNames[type] = CopyToNpnText(name, length);
  return callbackNames[type] != nullptr;
}

NPObject* CQorBase::CallbackObject(EventType type) const {
  return IsEventType(type) ? callbackObjects[type].get() : nullptr;
}

const char* CQorBase::CallbackName(EventType type) const {
  return IsEventType(type) ? callbackNames[type].get() : nullptr;
}

void CQorBase::ReleaseCallbacks() {
  for (NpnObject& object : callbackObjects) object.reset();
  for (NpnText& name : callbackNames) name.reset();
}

bool CQorBase::Open(std::string name, std::string version, std::string credential) {
  CORVELLE_LOG("[%s][%d] %s / %s / %s\n", LogText(name.data(), name.size()).c_str(),
               LogText(version.data(), version.size()).c_str(),
               LogText(RedactCredential(credential).c_str()).c_str());
  if (capture_ == nullptr) return qor::CQorPluginWrapper::Open(name, version, credential);
  // Recorded before the library sees it: events it raises as the channel
  // opens come after the opening in the capture.
  captureConnection_ = capture_->NewConnection();
  const CaptureFile::Clock::time_point at = CaptureFile::Clock::now();
  capture_->Open(captureConnection_, name, version, RedactCredential(credential), at);
  const bool opened = qor::CQorPluginWrapper::Open(name, version, credential);
  if (!opened) capture_->OpenRefused(captureConnection_, CaptureFile::Clock::now());
  return opened;
}

void CQorBase::Close() {
  if (channelClosed) return;
  channelClosed = true;
  if (capture_ != nullptr) capture_->Close(captureConnection_, CaptureFile::Clock::now());
  qor::CQorPluginWrapper::Close();
}

void CQorBase::CloseChannel() {
  // The mark is stored before the library's Close: a call that enters from
  // here on captures its event and leaves.
  closing.store(true);
  Close();
  // Waits for an OnEvent still inside the object however long it takes: the
  // library's own destructor would wait for it anyway, and the object must
  // outlive it.  A wait that lasts is logged once.
  constexpr auto kReportAfter = std::chrono::seconds(5);
  EventTargets::Remove(eventTarget_, kReportAfter, &LogLongTeardownWait);
}

void CQorBase::LogLongTeardownWait() {
  CORVELLE_LOG("[%s][%d]still waiting for an event call to leave the closing object");
}

template <size_t N>
std::string CQorBase::CapturedExecute(std::string command, std::array<std::string, N> params) {
  // The library gets copies, so the texts stay for the record; the bytes are
  // the same.
  const long long sentAfterSeq = capture_->LastSequence();
  const CaptureFile::Clock::time_point sent = CaptureFile::Clock::now();
  std::string answer;
  if constexpr (N == 4) {
    answer = qor::CQorPluginWrapper::Execute(command, params[0], params[1], params[2], params[3]);
  } else {
    answer = qor::CQorPluginWrapper::Execute(command, params[0], params[1], params[2], params[3],
                                             params[4], params[5], params[6], params[7],
                                             params[8], params[9]);
  }
  capture_->Execute(captureConnection_, command, params.data(), N, answer, sent, sentAfterSeq,
                    CaptureFile::Clock::now());
  return answer;
}

// Every Execute overload ends here: the texts, each built once (by the caller
// or by the overload), are moved from the overload's parameters straight into
// the library's by-value ones, or into the record when capturing.  They are
// passed on by reference, never moved through a further by-value call.
template <typename... Texts>
std::string CQorBase::Send(std::string&& command, Texts&&... params) {
  static_assert(sizeof...(Texts) == 4 || sizeof...(Texts) == 10,
                "the library takes four or ten texts");
  if (capture_ != nullptr) {
    return CapturedExecute<sizeof...(Texts)>(std::move(command), {std::forward<Texts>(params)...});
  }
  return qor::CQorPluginWrapper::Execute(std::move(command), std::forward<Texts>(params)...);
}

std::string CQorBase::Execute(std::string command, std::string p1, std::string p2, std::string p3,
                              std::string p4) {
  return Send(std::move(command), std::move(p1), std::move(p2), std::move(p3), std::move(p4));
}

std::string CQorBase::Execute(NPPluginObjInfo*, std::string command, std::string p1, std::string p2,
                              std::string p3, std::string p4) {
  return Send(std::move(command), std::move(p1), std::move(p2), std::move(p3), std::move(p4));
}

std::string CQorBase::Execute(NPPluginObjInfo*, std::string command, int p1, std::string p2, int p3,
                              int p4) {
  return Send(std::move(command), IntText(p1), std::move(p2), IntText(p3), IntText(p4));
}

std::string CQorBase::Execute(NPPluginObjInfo*, std::string command, std::string p1, int p2, int p3,
                              int p4) {
  return Send(std::move(command), std::move(p1), IntText(p2), IntText(p3), IntText(p4));
}

std::string CQorBase::Execute(NPPluginObjInfo*, std::string command, int p1, int p2, int p3,
                              int p4) {
  return Send(std::move(command), IntText(p1), IntText(p2), IntText(p3), IntText(p4));
}

std::string CQorBase::ExecuteWithTenParameters(std::string command, std::string p1, std::string p2,
                                               std::string p3, std::string p4, std::string p5,
                                               std::string p6, std::string p7, std::string p8,
                                               std::string p9, std::string p10) {
  return Send(std::move(command), std::move(p1), std::move(p2), std::move(p3), std::move(p4),
              std::move(p5), std::move(p6), std::move(p7), std::move(p8), std::move(p9),
              std::move(p10));
}

std::string CQorBase::ExecuteWithTenParameters(NPPluginObjInfo*, std::string command,
                                               std::string p1, std::string p2, std::string p3,
                                               std::string p4, std::string p5, std::string p6,
                                               std::string p7, std::string p8, std::string p9,
                                               std::string p10) {
  return Send(std::move(command), std::move(p1), std::move(p2), std::move(p3), std::move(p4),
              std::move(p5), std::move(p6), std::move(p7), std::move(p8), std::move(p9),
              std::move(p10));
}

bool CQorBase::IsError(std::string& result) {
  return !result.empty() && result[0] == 'E';
}

bool CQorBase::GetInteger(std::string& result, int* value) {
  if (result.empty() || result[0] != 'I' || value == nullptr) return false;
  *value = ParseDecimal(result.c_str() + 1);  // stops at the first NUL too
  return true;
}

bool CQorBase::GetASCII(std::string& result, std::string& out) {
  if (result.empty() || result[0] != 'A') return false;
  out.assign(result.c_str() + 1, TextAfterTagLength(result));
  return true;
}

bool CQorBase::GetASCII(std::string& result, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  if (result.empty() || result[0] != 'A') return false;
  CopyCut(result.c_str() + 1, TextAfterTagLength(result), out, capacity);
  return true;
}

bool CQorBase::GetUNICODE(std::string& result, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  if (result.empty() || result[0] != 'U') return false;
  // k units of UTF-16 follow the tag; the last one is the terminator.
  const size_t k = result.size() / 2;
  if (k == 0) {
    out[0] = '\0';
    return true;
  }
  std::vector<UChar> units(k, 0);
  memcpy(units.data(), result.data() + 1, result.size() - 1);
  units[k - 1] = 0;
  const int32_t unitCount = static_cast<int32_t>(u_strlen(units.data()));
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8(nullptr, 0, &needed, units.data(), unitCount, &status);
  std::string utf8(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), needed, &needed, units.data(), unitCount, &status);
  if (U_FAILURE(status)) utf8.clear();
  utf8.resize(strnlen(utf8.c_str(), utf8.size()));
  CopyCut(utf8.data(), utf8.size(), out, capacity);
  return true;
}

}  // namespace NSPlCorvelle
