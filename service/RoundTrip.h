// The command round trip that every service operation follows: refuse a
// missing output, send one command, turn an error answer into 0 and decode
// any other answer into the operation's output.
#ifndef CORVELLE_SERVICE_ROUNDTRIP_H
#define CORVELLE_SERVICE_ROUNDTRIP_H

#include <stddef.h>

#include <string>

#include "base/Log.h"
#include "base/Types.h"
#include "channel/CQorBase.h"

namespace NSPlCorvelle {

// How an operation names itself in the log: by the operation's own function
// names (CORVELLE_THIS_OPERATION takes them from the enclosing operation).
// Its short name is also its command.
struct Operation {
  LogSite names;
  // Whether an answer tagged 'E' is logged before 0 is returned.
  bool logsErrorAnswer = true;

  const char* command() const { return names.shortName; }
};

#define CORVELLE_THIS_OPERATION (::NSPlCorvelle::Operation{CORVELLE_LOG_SITE})

// Logs "Error!!!" under the operation's names and returns `code`.
inline PLRESULT Refuse(const Operation& op, PLRESULT code) {
  CORVELLE_LOG_AT(op.names, "[%s][%d]Error!!!");
  return code;
}

// What the answer is decoded into.
class Answer {
 public:
  // Only the error test counts.
  static Answer None() { return Answer(Kind::kNone); }
  // 'I': a negative value is a failure; any other answer is a success.
  static Answer Integer() { return Answer(Kind::kInteger); }
  // 'A': the text, cut to fit a buffer of `capacity` bytes; other tags leave
  // the buffer as it was.  A longer text is cut rather than refused: the page
  // gets the start of the answer instead of nothing, the cut never splits a
  // UTF-8 character, and nothing is written past the buffer.
  static Answer Text(char* out, size_t capacity) {
    Answer answer(Kind::kBuffer);
    answer.buffer_ = out;
    answer.capacity_ = capacity;
    return answer;
  }
  // 'A': the text, whole; other tags leave the string as it was.
  static Answer Text(std::string* out) {
    Answer answer(Kind::kString);
    answer.string_ = out;
    return answer;
  }

  // The operation has an output and its pointer is null.
  bool MissingOutput() const {
    return (kind_ == Kind::kBuffer && buffer_ == nullptr) ||
           (kind_ == Kind::kString && string_ == nullptr);
  }

  // Decodes a result that is not an error; the operation's PLRESULT.
  PLRESULT Decode(const Operation& op, std::string& result) const {
    switch (kind_) {
      case Kind::kNone:
        break;
      case Kind::kInteger: {
        int value = 0;
        CQorBase::GetInteger(result, &value);
        if (value < 0) return Refuse(op, PL_FAIL);
        break;
      }
      case Kind::kBuffer:
        CQorBase::GetASCII(result, buffer_, capacity_);
        break;
      case Kind::kString:
        CQorBase::GetASCII(result, *string_);
        break;
    }
    return PL_SUCCESS;
  }

 private:
  enum class Kind { kNone, kInteger, kBuffer, kString };
  explicit Answer(Kind kind) : kind_(kind) {}

  Kind kind_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  std::string* string_ = nullptr;
};

// A null input text is sent as the empty text.
inline const char* OrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// Senders for RoundTrip, one per form of the command, each built from the
// operation's command name.  Null texts are sent as "".
// Four texts.
inline auto SendTexts(CQorBase& channel, NPPluginObjInfo* info, const Operation& op, const char* p1,
                      const char* p2 = "", const char* p3 = "", const char* p4 = "") {
  return [&channel, info, &op, p1, p2, p3, p4] {
    return channel.Execute(info, op.command(), OrEmpty(p1), OrEmpty(p2), OrEmpty(p3), OrEmpty(p4));
  };
}
// One text, then 0, 0, 0.
inline auto SendTextAndZeros(CQorBase& channel, NPPluginObjInfo* info, const Operation& op,
                             const char* p1) {
  return [&channel, info, &op, p1] {
    return channel.Execute(info, op.command(), OrEmpty(p1), 0, 0, 0);
  };
}
// Four integers: `p1`, then 0, 0, 0.
inline auto SendInts(CQorBase& channel, NPPluginObjInfo* info, const Operation& op, int p1 = 0) {
  return [&channel, info, &op, p1] { return channel.Execute(info, op.command(), p1, 0, 0, 0); };
}

// Runs the round trip: `send` executes the command and returns the answer.
template <typename Send>
PLRESULT RoundTrip(const Operation& op, const Answer& answer, Send&& send) {
  if (answer.MissingOutput()) return Refuse(op, PL_ERR_NULL_OUTPUT);
  std::string result = send();
  if (CQorBase::IsError(result)) {
    return op.logsErrorAnswer ? Refuse(op, PL_FAIL) : PL_FAIL;
  }
  return answer.Decode(op, result);
}

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SERVICE_ROUNDTRIP_H
