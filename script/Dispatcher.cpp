// The method dispatcher of the instance's scriptable object: finds the
// method's descriptor, checks the argument count, converts the arguments,
// calls the service operation and packs its answer for script.
#include <string.h>

#include "base/NpnText.h"
#include "script/CallFrame.h"
#include "script/Conversions.h"
#include "script/Identifiers.h"
#include "script/InstanceService.h"
#include "script/MethodTable.h"
#include "script/ScriptablePluginObjectBase.h"

namespace NSPlCorvelle {
namespace {

// Writes the script result by the method's result rule.  When the text for
// script cannot be allocated, the result stays as the browser passed it.
void PackResult(const ResultSpec& resultSpec, PLRESULT code, CallFrame& frame, NPVariant* result) {
  if (result == nullptr) return;
  switch (resultSpec.rule) {
    case ResultRule::kInteger:
      result->type = NPVariantType_Int32;
      result->value.intValue = code;
      break;
    case ResultRule::kBufferText:
      SetStringResult(result, frame.Buffer(), strnlen(frame.Buffer(), resultSpec.bufferSize));
      break;
    case ResultRule::kStringObjectText: {
      const std::string& text = *frame.String();
      SetStringResult(result, text.c_str(), strnlen(text.c_str(), text.size()));
      break;
    }
  }
}

}  // namespace
}  // namespace NSPlCorvelle

bool ScriptablePluginObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                    NPVariant* result) {
  using namespace NSPlCorvelle;

  CPlCorvelle* service = ServiceOf(m_NPP);
  const int index = FindMethod(name);
  if (index < 0) return false;
  const MethodDescriptor& method = MethodAt(index);
  if (!method.AcceptsCount(argCount)) return false;
  // Without its service object a method has nothing to send to: it fails
  // before converting anything, unless it can answer on its own.
  if (service == nullptr && method.missingService == MissingServiceRule::kRefuseCall) return false;

  CallFrame frame;  // releases the argument copies, first to last, on every exit
  // The conversions log under the dispatcher's names.
  const LogSite site = CORVELLE_LOG_SITE;
  for (size_t i = 0; i < method.arguments.size; ++i) {
    const NPVariant* argument = (args != nullptr && i < argCount) ? &args[i] : nullptr;
    if (ConvertArgument(method.arguments.items[i], argument, frame.Argument(i), site) ==
        ConversionOutcome::kAbort) {
      return false;
    }
  }
  if (method.result.rule == ResultRule::kBufferText) frame.PrepareBuffer(method.result.bufferSize);

  const PLRESULT code = service != nullptr ? method.call(*service, frame) : PL_FAIL;
  PackResult(method.result, code, frame, result);
  frame.ReleaseArguments();
  return true;
}
