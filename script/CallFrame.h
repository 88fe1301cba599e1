// What the dispatcher holds for one script call: the converted arguments and
// the operation's output.  Argument copies are released first to last when
// the frame ends (or earlier, with ReleaseArguments).
#ifndef CORVELLE_SCRIPT_CALLFRAME_H
#define CORVELLE_SCRIPT_CALLFRAME_H

#include <stddef.h>
#include <string.h>

#include <string>

#include "script/Conversions.h"
#include "script/MethodTable.h"

namespace NSPlCorvelle {

class CallFrame {
 public:
  CallFrame() = default;
  ~CallFrame() { ReleaseArguments(); }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  ConvertedArgument& Argument(size_t index) { return arguments_[index]; }

  // The text form of argument `index`: its copy, or null when absent.
  char* Text(size_t index) const { return arguments_[index].copy.get(); }
  // The integer form of argument `index`.
  int Integer(size_t index) const { return arguments_[index].value; }

  // The text buffer output, zero-filled by PrepareBuffer.
  char* Buffer() { return buffer_; }
  void PrepareBuffer(size_t size) { memset(buffer_, 0, size); }
  // The string output, empty at the start of the call.
  std::string* String() { return &string_; }

  // Frees the argument copies in argument order; absent ones are skipped.
  void ReleaseArguments() {
    for (ConvertedArgument& argument : arguments_) argument.copy.reset();
  }

 private:
  ConvertedArgument arguments_[kMaxArguments];
  char buffer_[kLargestResultBuffer];
  std::string string_;
};

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SCRIPT_CALLFRAME_H
