#include "script/Conversions.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "base/Decimal.h"
#include "base/Log.h"
#include "base/npn.h"

namespace NSPlCorvelle {

namespace {

// Size of the buffer a number is written into for a text position.
constexpr uint32_t kNumberTextSize = 128;

bool IsNumber(const NPVariant& value) {
  return value.type == NPVariantType_Int32 || value.type == NPVariantType_Double;
}

int32_t NumberValue(const NPVariant& value) {
  return value.type == NPVariantType_Int32 ? value.value.intValue
                                           : DoubleToInt32(value.value.doubleValue);
}

// A String with at least one byte.  The length word is read as signed: a
// browser handing a "negative" length gets no copy.
bool HasText(const NPVariant& value) {
  return value.type == NPVariantType_String &&
         static_cast<int32_t>(value.value.stringValue.UTF8Length) > 0 &&
         value.value.stringValue.UTF8Characters != nullptr;
}

void LogAllocationFailure(const LogSite& caller) {
  CORVELLE_LOG_AT(caller, "[%s][%d]Failed To allocate Memory \n");
}

// A copy of exactly the String's bytes, NUL-terminated; a NUL inside the
// String therefore ends the text the operation sees.
NpnText CopyText(const NPString& text, const LogSite& caller) {
  NpnText copy = CopyToNpnText(text.UTF8Characters, text.UTF8Length);
  if (copy == nullptr) LogAllocationFailure(caller);
  return copy;
}

NpnText NumberText(int32_t number, const LogSite& caller) {
  NpnText text(static_cast<char*>(NPN_MemAlloc(kNumberTextSize)));
  if (text == nullptr) {
    LogAllocationFailure(caller);
    return text;
  }
  // The "%d" text in the zero-filled buffer, written without printf: every
  // number passed where a text is expected comes here.
  memset(text.get(), 0, kNumberTextSize);
  std::to_chars(text.get(), text.get() + kNumberTextSize - 1, number);
  return text;
}

ConversionOutcome WrongType(WrongTypeRule rule, const LogSite& caller) {
  switch (rule) {
    case WrongTypeRule::kSilent:
      break;
    case WrongTypeRule::kLenient:
      CORVELLE_LOG_AT(caller, "[%s][%d]Invalid Argument!!!");
      break;
    case WrongTypeRule::kStrict:
    case WrongTypeRule::kStrictAbort:
      CORVELLE_LOG_AT(caller, "[%s][%d]Invoke:: Invalid Argument!");
      break;
  }
  return rule == WrongTypeRule::kStrictAbort ? ConversionOutcome::kAbort
                                             : ConversionOutcome::kConverted;
}

}  // namespace

int32_t DoubleToInt32(double value) {
  if (isnan(value)) return 0;
  if (value >= 2147483648.0) return INT32_MAX;
  if (value <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(value);  // truncates toward zero
}

ConversionOutcome ConvertArgument(const ArgumentSpec& argSpec, const NPVariant* argument,
                                  ConvertedArgument& out, const LogSite& caller) {
  // No argument at this position (only GetPluginInfo allows that, or a host
  // passing a count without an array) reads as Void.
  NPVariant value{};
  value.type = NPVariantType_Void;
  if (argument != nullptr) value = *argument;

  switch (argSpec.rule) {
    case ArgumentRule::kNumberOrText:
      if (IsNumber(value)) {
        out.copy = NumberText(NumberValue(value), caller);
        return ConversionOutcome::kConverted;
      }
      [[fallthrough]];
    case ArgumentRule::kText:
      if (value.type != NPVariantType_String) return WrongType(argSpec.wrongType, caller);
      if (HasText(value)) out.copy = CopyText(value.value.stringValue, caller);
      return ConversionOutcome::kConverted;

    case ArgumentRule::kInteger:
      out.value = IsNumber(value) ? NumberValue(value) : 0;
      return ConversionOutcome::kConverted;

    case ArgumentRule::kNumberOrDigits:
      if (IsNumber(value)) {
        out.value = NumberValue(value);
      } else if (HasText(value)) {
        // The copy stays in `out` until the call is over.
        out.copy = CopyText(value.value.stringValue, caller);
        out.value = out.copy != nullptr ? ParseDecimal(out.copy.get()) : 0;
      }
      return ConversionOutcome::kConverted;

    case ArgumentRule::kInfoSelector:
      if (argument == nullptr) {
        CORVELLE_LOG_AT(caller, "[%s][%d]GetPluginInfo:: Invalid Argument, taking default value!");
        out.value = PL_CMN_INFO_DEFAULT;
      } else {
        out.value = IsNumber(value) ? NumberValue(value) : PL_CMN_INFO_DEFAULT;
      }
      return ConversionOutcome::kConverted;
  }
  return ConversionOutcome::kConverted;
}

}  // namespace NSPlCorvelle
