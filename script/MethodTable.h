// The script methods of the scriptable object, one descriptor each: the name,
// how many arguments it takes, the conversion rule of each argument, how the
// answer is packed for script, and the service operation it calls.  The
// identifier table (HasMethod) and the dispatcher (Invoke) both read it.
#ifndef CORVELLE_SCRIPT_METHODTABLE_H
#define CORVELLE_SCRIPT_METHODTABLE_H

#include <stddef.h>
#include <stdint.h>

#include "base/Types.h"
#include "script/Identifiers.h"
#include "service/CPlCorvelle.h"

namespace NSPlCorvelle {

// How one script argument becomes what the operation takes.
enum class ArgumentRule : uint8_t {
  kText,            // String: a NUL-terminated copy; empty String: absent
  kNumberOrText,    // Int32/Double: a copy of its "%d" text; String: as kText
  kInteger,         // Int32/Double: the int; anything else: 0
  kNumberOrDigits,  // Int32/Double: the int; String: its leading decimal number
  kInfoSelector,    // GetPluginInfo's selector: Int32/Double, else 1000
};

// What a type that the rule does not accept does (kText, kNumberOrText only).
enum class WrongTypeRule : uint8_t {
  kSilent,       // absent, nothing logged
  kLenient,      // absent, "Invalid Argument!!!" logged
  kStrict,       // absent, "Invoke:: Invalid Argument!" logged
  kStrictAbort,  // "Invoke:: Invalid Argument!" logged; the call ends with false
};

struct ArgumentSpec {
  ArgumentRule rule;
  WrongTypeRule wrongType;
};

constexpr size_t kMaxArguments = 5;

// The argument positions of a method, first to last.
struct ArgumentList {
  uint8_t size;
  ArgumentSpec items[kMaxArguments];
};

// How the operation's answer reaches script.
enum class ResultRule : uint8_t {
  kInteger,           // Int32: the operation's PLRESULT
  kBufferText,        // String: the text in a zero-filled buffer of bufferSize bytes
  kStringObjectText,  // String: the text of a std::string, no size limit
};

struct ResultSpec {
  ResultRule rule;
  uint16_t bufferSize;  // kBufferText only
};

constexpr size_t kLargestResultBuffer = 1024;

enum class CountRule : uint8_t {
  kExact,  // the call must pass exactly as many arguments as there are positions
  kAny,    // any number; only the positions listed are read
};

// What a call does when the instance's CPlugin or service object is gone.
enum class MissingServiceRule : uint8_t {
  kRefuseCall,     // false; nothing converted, nothing sent
  kSkipOperation,  // the operation is not called; the untouched output is packed
};

class CallFrame;

// Calls the service operation with the frame's converted arguments and output.
using OperationCall = PLRESULT (*)(CPlCorvelle& service, CallFrame& frame);

struct MethodDescriptor {
  CountRule count;
  ArgumentList arguments;
  ResultSpec result;
  MissingServiceRule missingService;
  // The script method's name: the name of the operation it calls.
  const char* name;
  OperationCall call;

  bool AcceptsCount(uint32_t argCount) const {
    return count == CountRule::kAny || argCount == arguments.size;
  }
};

// The method at `index` (0 <= index < kMethodCount), in identifier order.
const MethodDescriptor& MethodAt(int index);

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SCRIPT_METHODTABLE_H
