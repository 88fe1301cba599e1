// The script interface as page script and the service see it, written out
// once for the tests: each method's name, how many arguments it takes and how
// each is read, the command it sends with its parameters, and what script gets
// back; and the callback properties by the event type they receive.  The
// dispatcher, operation and property tests, the allocation-failure sweep and
// the fuzzers iterate it.
//
// It is written from the documented interface (docs/script-api.md,
// docs/callbacks.md), never from script/MethodTable.cpp: the tests hold the
// plug-in's own table against it, so it must not be derived from what it
// checks.
#ifndef CORVELLE_TESTS_SUPPORT_SCRIPT_CONTRACT_H
#define CORVELLE_TESTS_SUPPORT_SCRIPT_CONTRACT_H

#include <cstddef>
#include <string>
#include <vector>

namespace corvelle::test {

// How a script argument is read.
enum class ArgKind {
  kText,          // a String: its text as far as its first NUL; an empty String is ""
  kNumberOrText,  // a Number: its "%d" text (truncated, clamped, NaN 0); a String: as kText
  kInteger,       // a Number: the integer; anything else 0, nothing logged
  kDigits,        // a Number, or the leading decimal number of a String; anything else 0
  kSelector,      // GetPluginInfo's selector: a Number; anything else, or none, 1000
};

// What a value of a type that a kText or kNumberOrText argument does not take
// does.  The other kinds take every type.
enum class WrongType {
  kSilent,   // read as "", nothing logged
  kLenient,  // read as "", "Invalid Argument!!!" logged
  kStrict,   // read as "", "Invoke:: Invalid Argument!" logged
  kAbort,    // "Invoke:: Invalid Argument!" logged; the call fails, nothing is sent
};

struct ArgSpec {
  ArgKind kind;
  WrongType wrongType;
};

// The parameters of the command a method sends.
enum class ParamLayout {
  kNone,              // no command: GetPluginInfo is answered by the plug-in
  kTexts,             // the arguments' texts in order, then "" up to paramCount
  kTextThenZeros,     // the one argument's text, then "0", "0", "0"
  kIntegerThenZeros,  // the one argument's integer as "%d", then "0", "0", "0"
  kZeros,             // "0", "0", "0", "0"
};

// What script gets back for the service's answer.
enum class ResultKind {
  kCode,           // Int32: 0 for an error answer ('E'), else 1
  kCodeOfInteger,  // Int32: 0 for an error answer or a negative integer answer ('I'), else 1
  kBufferText,     // String: a text answer ('A') as far as its first NUL, cut to at most
                   // bufferSize - 1 bytes, never inside a UTF-8 character; any other answer ""
  kWholeText,      // String: a text answer as far as its first NUL, whole; any other answer ""
};

struct MethodContract {
  const char* name;
  bool anyCount;  // any number of arguments, only those listed read; else exactly as many
  std::vector<ArgSpec> args;
  ParamLayout params;
  ResultKind result;
  size_t bufferSize = 0;         // kBufferText: the buffer, its terminating NUL included
  size_t paramCount = 4;         // the parameters of the command
  bool logsErrorAnswer = true;   // an error answer logs "Error!!!" under the operation's name
  bool refusesBelowOne = false;  // an integer below 1 is refused: nothing sent, "" returned,
                                 // "Error!!!" logged under the operation's name

  // Every method but GetPluginInfo sends one command, named as the method.
  bool SendsCommand() const { return params != ParamLayout::kNone; }
  bool ReturnsText() const {
    return result == ResultKind::kBufferText || result == ResultKind::kWholeText;
  }
  // The longest text script can get from a kBufferText method.
  size_t MaxText() const { return bufferSize == 0 ? 0 : bufferSize - 1; }
};

// The 23 methods, in the order the plug-in numbers its identifiers.
inline const std::vector<MethodContract>& ScriptMethods() {
  using A = ArgKind;
  using P = ParamLayout;
  using R = ResultKind;
  constexpr WrongType kSilent = WrongType::kSilent;
  constexpr WrongType kLenient = WrongType::kLenient;
  constexpr WrongType kStrict = WrongType::kStrict;
  constexpr WrongType kAbort = WrongType::kAbort;
  constexpr ArgSpec kInteger{A::kInteger, kSilent};
  constexpr ArgSpec kDigits{A::kDigits, kSilent};
  constexpr ArgSpec kSelector{A::kSelector, kSilent};
  const auto text = [](WrongType w) { return ArgSpec{A::kText, w}; };
  const auto numberOrText = [](WrongType w) { return ArgSpec{A::kNumberOrText, w}; };
  constexpr bool kAny = true;
  constexpr bool kExact = false;

  static const std::vector<MethodContract> methods = {
      {"GetPluginInfo", kAny, {kSelector}, P::kNone, R::kBufferText, 1024},
      {"Initialize", kExact, {text(kLenient), text(kLenient)}, P::kTexts, R::kCodeOfInteger, 0, 4,
       /*logsErrorAnswer=*/false},
      {"Finalize", kExact, {}, P::kZeros, R::kCode},
      {"SetOption", kExact,
       {numberOrText(kLenient), numberOrText(kLenient), numberOrText(kLenient)}, P::kTexts,
       R::kCode},
      {"SetUserPreference", kExact, {numberOrText(kLenient)}, P::kTextThenZeros, R::kCode},
      {"GetCategory", kExact,
       {numberOrText(kAbort), numberOrText(kAbort), numberOrText(kStrict), numberOrText(kStrict)},
       P::kTexts, R::kBufferText, 256},
      {"StartCorvelle", kExact, {text(kSilent)}, P::kTextThenZeros, R::kCode},
      {"StopCorvelle", kExact, {}, P::kZeros, R::kCode},
      {"SyncDB", kExact,
       {numberOrText(kStrict), numberOrText(kAbort), numberOrText(kAbort), numberOrText(kStrict),
        numberOrText(kStrict)},
       P::kTexts, R::kCode, 0, /*paramCount=*/10},
      {"RemoveDB", kExact, {kInteger}, P::kIntegerThenZeros, R::kCode},
      {"AddBookmark", kExact, {text(kSilent)}, P::kTexts, R::kBufferText, 256},
      {"DeleteBookmark", kExact,
       {numberOrText(kAbort), numberOrText(kStrict), numberOrText(kStrict), numberOrText(kStrict)},
       P::kTexts, R::kCodeOfInteger},
      {"UpdateBookmark", kExact,
       {numberOrText(kStrict), numberOrText(kStrict), numberOrText(kStrict),
        numberOrText(kStrict)},
       P::kTexts, R::kCodeOfInteger},
      {"GetBookmarkNum", kExact, {}, P::kZeros, R::kBufferText, 256},
      {"GetBookmarkInfo", kExact, {}, P::kZeros, R::kWholeText},
      {"SearchBookmarkInfo", kExact, {text(kLenient)}, P::kTexts, R::kWholeText},
      {"GetEntityInfo", kExact, {}, P::kZeros, R::kWholeText},
      {"GetEpochTime", kExact, {}, P::kZeros, R::kBufferText, 256},
      {"GetLocalTime", kExact, {kDigits}, P::kIntegerThenZeros, R::kBufferText, 300, 4, true,
       /*refusesBelowOne=*/true},
      {"GetUPnPDeviceInfo", kExact, {}, P::kZeros, R::kBufferText, 1024},
      {"GetProgramInfo", kExact, {}, P::kZeros, R::kBufferText, 1024},
      {"StartUPnP", kExact, {}, P::kZeros, R::kCode},
      {"StopUPnP", kExact, {}, P::kZeros, R::kCode},
  };
  return methods;
}

// The method named `name`; nullptr for a name that is no method.
inline const MethodContract* FindScriptMethod(const std::string& name) {
  for (const MethodContract& method : ScriptMethods()) {
    if (name == method.name) return &method;
  }
  return nullptr;
}

// The callback properties, each at the index of the event type it receives.
inline constexpr const char* kCallbackProperties[] = {
    "OnNotifyNamedEntity",         // 0
    "OnNotifyInvalidNamedEntity",  // 1
    "OnNotifyClosecaption",        // 2
    "OnNotifySyncComplete",        // 3
};
inline constexpr int kEventTypes = 4;
static_assert(sizeof(kCallbackProperties) / sizeof(kCallbackProperties[0]) == kEventTypes,
              "one callback property per event type");

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_SUPPORT_SCRIPT_CONTRACT_H
