// Page script calling the plug-in object: any method name, argument count
// and argument values (every variant type, special doubles, texts with NUL
// bytes and invalid UTF-8, objects), any tagged answers from the service,
// failing NPN_MemAlloc calls, property assignments, and the instance
// destroyed part-way.  Each call is checked against the documented rules
// (docs/script-api.md): the tests' table of the methods
// (tests/support/script_contract.h) and, below, what its entries mean --
// whether a call succeeds, the one command it sends and its parameters, and
// the result script sees.  At the end nothing may be left allocated or
// referenced.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "plugin/EntryPoints.h"
#include "qor/standin.h"
#include "support/fake_browser.h"
#include "support/recording_backend.h"
#include "support/script_contract.h"
#include "utf8_reading.h"

namespace {

using corvelle::fuzz::FuzzInput;
using corvelle::test::FakeBrowser;
using corvelle::test::kCallbackProperties;
using corvelle::test::ObjectRef;
using corvelle::test::RecordedCall;
using corvelle::test::ScopedRecordingBackend;
using corvelle::test::ScopedVariant;
using corvelle::test::ScriptFunction;
using corvelle::test::Value;

// --- The documented rules -------------------------------------------------------

using corvelle::test::ArgKind;
using corvelle::test::MethodContract;
using corvelle::test::ParamLayout;
using corvelle::test::ResultKind;
using corvelle::test::ScriptMethods;
using corvelle::test::WrongType;

// Int32 and Double are the only variant types read as Numbers; Bool, Null, Void, String and Object
// all take the non-number paths in Expect.
bool IsNumber(const Value& v) {
  return v.type == NPVariantType_Int32 || v.type == NPVariantType_Double;
}

// A Number as the integer the service gets: truncated, clamped, NaN 0.
int32_t IntegerOf(const Value& v) {
  if (v.type == NPVariantType_Int32) return v.intValue;
  const double d = v.doubleValue;
  if (std::isnan(d)) return 0;
  // The bounds are tested before the cast because converting an out-of-range double to int32 is
  // undefined; 2147483647.9, 3e10 and infinity all give INT32_MAX here.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  // Truncation is toward zero, so 1.9 gives 1, -2.5 gives -2 and -0.0 gives 0.
  return static_cast<int32_t>(std::trunc(d));
}

// A String's text as far as its first NUL.
std::string TextOf(const Value& v) {
  return corvelle::fuzz::UpToNul(v.text);
}

// Leading decimal number (blanks and a sign allowed), clamped.
int32_t DigitsOf(const std::string& text) {
  // strtoll skips leading blanks and stops at the first non-digit, so " 12ab" gives 12, "abc"
  // gives 0, and "2147483648" is clamped to INT32_MAX.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// A default Expected means the call fails; succeeds with no params means it succeeds but sends
// nothing; selector matters only for methods that send no command.
struct Expected {
  bool succeeds = false;
  std::optional<std::vector<std::string>> params;  // the command's parameters, if one is sent
  int32_t selector = 0;                            // GetPluginInfo
};

// The checks run in a fixed order: a wrong argument count fails first, then methods that send
// nothing succeed even after the instance is gone, then sending methods fail once it is gone, and
// only then are the arguments read.
Expected Expect(const MethodContract& method, const std::vector<Value>& args, bool instanceGone) {
  Expected expected;
  if (!method.anyCount && args.size() != method.args.size()) return expected;
  if (!method.SendsCommand()) {
    expected.succeeds = true;
    // GetPluginInfo(0) gives selector 0 and so the "CORVELLE-0001" result; GetPluginInfo(2.7)
    // gives 2, and a String or no argument gives 1000, both read as the empty string.
    expected.selector = !args.empty() && IsNumber(args[0]) ? IntegerOf(args[0]) : 1000;
    if (instanceGone) expected.selector = 1000;
    return expected;
  }
  if (instanceGone) return expected;

  std::vector<std::string> texts;
  int32_t integer = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const Value& v = args[i];
    const bool string = v.type == NPVariantType_String;
    switch (method.args[i].kind) {
      case ArgKind::kText:
      case ArgKind::kNumberOrText: {
        const bool takesNumber = method.args[i].kind == ArgKind::kNumberOrText;
        // A Number passed where text is allowed is sent as the decimal text of its clamped
        // integer: 3e10 becomes "2147483647" and -0.5 becomes "0".
        if (takesNumber && IsNumber(v)) {
          texts.push_back(std::to_string(IntegerOf(v)));
        } else if (string) {
          // The text stops at its first NUL, so a String holding "a", NUL, "b" is sent as "a".
          texts.push_back(TextOf(v));
        } else if (method.args[i].wrongType == WrongType::kAbort) {
          return expected;  // fails, nothing sent
        } else {
          texts.push_back("");
        }
        break;
      }
      case ArgKind::kInteger:
        // Every integer-like argument overwrites the same variable, so only the last one reaches
        // the parameters.
        integer = IsNumber(v) ? IntegerOf(v) : 0;
        break;
      case ArgKind::kDigits:
        // A String here is read as its leading digits: " 12ab" gives 12, "-7" gives -7, and a Bool
        // or Object gives 0.
        integer = IsNumber(v) ? IntegerOf(v) : string ? DigitsOf(TextOf(v)) : 0;
        break;
      case ArgKind::kSelector:
        break;
    }
  }
  // Success is set before the layout is chosen because a refused integer below 1 still succeeds;
  // it just leaves params empty, and the caller then expects the result "".
  expected.succeeds = true;
  std::vector<std::string> params;
  switch (method.params) {
    case ParamLayout::kTexts:
      params = texts;
      break;
    case ParamLayout::kTextThenZeros:
      // Only the first text is sent; the three fixed "0" parameters follow it.
      params = {texts.at(0), "0", "0", "0"};
      break;
    case ParamLayout::kIntegerThenZeros:
      // A method that refuses integers below 1 sends nothing for them.
      if (method.refusesBelowOne && integer < 1) return expected;
      params = {std::to_string(integer), "0", "0", "0"};
      break;
    case ParamLayout::kZeros:
      params = {"0", "0", "0", "0"};
      break;
    case ParamLayout::kNone:
      break;
  }
  // resize pads with empty texts or drops extras to fit paramCount: one text with a paramCount of
  // 3 becomes {text, "", ""}.
  params.resize(method.paramCount, "");
  expected.params = params;
  return expected;
}

// What script gets for `answer`.
Value ExpectedResult(const MethodContract& method, const std::string& answer) {
  // An empty answer gets tag NUL, which matches none of the tags tested below.
  const char tag = answer.empty() ? '\0' : answer[0];
  // For "Ahi", NUL, "x" the NUL is at index 3, so the length is 2 and the text is "hi"; with no
  // NUL, npos - 1 takes the rest of the answer, and "A" alone gives "".
  const std::string text = tag == 'A' ? answer.substr(1, answer.find('\0', 1) - 1) : "";
  switch (method.result) {
    case ResultKind::kCode:
      // Only an 'E' answer gives 0; 'I', 'A', 'U', 'x' and an empty answer all give 1.
      return Value::Int(tag == 'E' ? 0 : 1);
    case ResultKind::kCodeOfInteger:
      if (tag == 'E') return Value::Int(0);
      // "I-5" gives 0, while "I12", "Iabc" (read as 0) and "I" give 1.
      if (tag == 'I' && DigitsOf(answer.substr(1, answer.find('\0', 1) - 1)) < 0) {
        return Value::Int(0);
      }
      return Value::Int(1);
    case ResultKind::kBufferText:
      // The text comes only from 'A' answers, so any other tag yields ""; an 'A' text longer than
      // MaxText() is cut at the last whole character that fits.
      return Value::String(corvelle::fuzz::CutToWholeCharacters(text, method.MaxText()));
    case ResultKind::kWholeText:
      return Value::String(text);
  }
  return Value::Void();
}

// --- Inputs ----------------------------------------------------------------------

const double kSpecialDoubles[] = {
    0.0, -0.0, 0.5, -0.5, 0.7, 1.9, -2.5, 1.0, 2147483647.0, 2147483647.9, 2147483648.0,
    -2147483648.0, -2147483648.9, -2147483649.0, 3e10, -3e10, 1e308, 4.9e-324,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity()};

// Seeds aimed at the readings above: empty text, numbers DigitsOf reads partly or clamps,
// multi-byte characters, an embedded NUL, byte runs that are not well-formed UTF-8, and a quote,
// backslash and line break.
const std::string kTextSeeds[] = {"",
                                   "0",
                                   "1",
                                   " 12ab",
                                   "-7",
                                   "2147483648",
                                   "\xC3\xA9",
                                   "\xF0\x9F\x98\x80",
                                   std::string("a\0b", 3),
                                   "\xFF\xFE",
                                   "\xED\xA0\x80",
                                   "\xF8\x88\x80\x80\x80",
                                   "\"\\\n"};

struct Run {
  FakeBrowser& browser;
  FuzzInput& input;
  std::deque<std::string> strings;  // texts of String arguments (stable addresses)
  // Candidates for Object arguments; the last is the window object, which is popped when the
  // instance goes, so at least two always remain for Below to pick from.
  std::vector<NPObject*> objects;

  std::string AnyText() {
    // Half the texts are seeds; of the rest one in eight is a run of up to 1199 copies of one
    // byte, the others an input text of up to 40 bytes.
    if (input.Bool()) return kTextSeeds[input.Below(std::size(kTextSeeds))];
    if (input.Below(8) == 0) return std::string(input.Below(1200), static_cast<char>(input.Byte()));
    return input.Text(40);
  }

  // A script value and the variant that carries it (Strings borrow from `strings`).
  std::pair<Value, NPVariant> AnyValue() {
    // Cases 0 to 5 each come one time in eight, and 6 and 7 both reach the default, so Strings
    // make up a quarter of the values.
    switch (input.Below(8)) {
      case 0:
        return {Value::Void(), corvelle::test::VoidVariant()};
      case 1:
        return {Value::Null(), corvelle::test::NullVariant()};
      case 2: {
        const bool b = input.Bool();
        return {Value::Bool(b), corvelle::test::BoolVariant(b)};
      }
      case 3: {
        // A raw 32-bit word reinterpreted, so negatives and both int32 extremes occur.
        const int32_t i = static_cast<int32_t>(input.Word());
        return {Value::Int(i), corvelle::test::IntVariant(i)};
      }
      case 4: {
        // Half come from the special list, half from raw bit patterns, which include NaNs with
        // payloads and subnormals.
        const double d = input.Bool() ? kSpecialDoubles[input.Below(std::size(kSpecialDoubles))]
                                      : input.RawDouble();
        return {Value::Double(d), corvelle::test::DoubleVariant(d)};
      }
      case 5: {
        NPObject* object = objects[input.Below(objects.size())];
        return {Value::Object(object), corvelle::test::ObjectVariant(object)};
      }
      default: {
        // A deque is used because push_back does not move its existing elements, so variants made
        // earlier in the same call still point at valid text.
        strings.push_back(AnyText());
        return {Value::String(strings.back()),
                corvelle::test::BorrowedStringVariant(std::string_view(strings.back()))};
      }
    }
  }
};

// Builds the failure message as name(arg,arg,) using the test library's value printer.
std::string Describe(const std::string& name, const std::vector<Value>& args) {
  std::string text = name + "(";
  for (const Value& v : args) text += testing::PrintToString(v) + ",";
  return text + ")";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qor::standin::SetLogSink([](unsigned, unsigned, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static runs the setup once per process, because the replay runner calls only
  // LLVMFuzzerTestOneInput.
  static const bool quiet = (LLVMFuzzerInitialize(nullptr, nullptr), true);
  (void)quiet;
  FuzzInput input(data, size);
  ScopedRecordingBackend service;
  std::deque<std::string> answers;
  // Queued answers are consumed one per sent command in order; once the queue is empty every
  // command is answered "I0".
  service->SetResponder([&answers](const RecordedCall&) {
    if (answers.empty()) return std::string("I0");
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  });

  {
    FakeBrowser browser;
    FUZZ_CHECK(browser.Initialize(&NP_Initialize) == NPERR_NO_ERROR, "NP_Initialize");
    browser.SetHostValue(4001, "/widgets/fuzz");
    NPP npp = browser.NewInstance();
    FUZZ_CHECK(npp != nullptr, "NPP_New");
    ObjectRef scriptable = browser.GetScriptableObject(npp);
    FUZZ_CHECK(scriptable.get() != nullptr, "scriptable object");
    ScriptFunction function = browser.NewScriptFunction(npp);
    // The run starts with the script function, the scriptable object and the window object as
    // Object candidates, in that order.
    Run run{browser, input, {}, {function.object(), scriptable.get(), browser.WindowObject(npp)}};
    bool instanceGone = false;

    // At most 48 steps; the run stops early when the input is used up.
    for (int step = 0; step < 48 && !input.Empty(); ++step) {
      // Cases 0 to 3 each occur one time in eight; the default covers 4 to 7, so half the steps
      // are method calls.
      switch (input.Below(8)) {
        case 0: {  // the service's next answer
          static const char kTags[] = {'A', 'I', 'E', 'U', 'x'};
          // One answer in six has no tag, and 'x' is a tag that none of the decoders reads.
          std::string answer = input.Below(6) == 0 ? "" : std::string(1, kTags[input.Below(5)]);
          answers.push_back(answer + run.AnyText());
          break;
        }
        case 1:  // a later NPN_MemAlloc fails
          browser.FailNthAllocation(1 + input.Below(6));
          break;
        case 2:  // the embed goes; page script keeps the object
          if (!instanceGone) {
            browser.DestroyInstance(npp);
            instanceGone = true;
            run.objects.pop_back();  // the window object went with the instance
          }
          break;
        case 3: {  // a property assignment: a callback property, a method, no name
          const size_t choice = input.Below(std::size(kCallbackProperties) + 2);
          const char* property = choice < std::size(kCallbackProperties) ? kCallbackProperties[choice]
                                 : choice == std::size(kCallbackProperties) ? "GetCategory"
                                                                            : "NoSuchProperty";
          auto [value, variant] = run.AnyValue();
          (void)value;
          NPObject* object = scriptable.get();
          object->_class->setProperty(object, FakeBrowser::StringId(property), &variant);
          ScopedVariant read;
          // The read-back result is not checked here; a leaked reference from it shows up in the
          // final Problems() check.
          object->_class->getProperty(object, FakeBrowser::StringId("OnNotifyClosecaption"),
                                      read.get());
          break;
        }
        default: {  // a method call
          const std::vector<MethodContract>& methods = ScriptMethods();
          // The two extra choices are an unknown name and a callback property invoked as a method;
          // both must fail with nothing sent.
          const size_t choice = input.Below(methods.size() + 2);
          const MethodContract* method = choice < methods.size() ? &methods[choice] : nullptr;
          const std::string name = method != nullptr ? method->name
                                   : choice == methods.size() ? "NoSuchMethod"
                                                              : "OnNotifyClosecaption";
          // Zero to six arguments, so each method sees counts below, at and above its own.
          const size_t count = input.Below(7);
          std::vector<Value> values;
          std::vector<NPVariant> variants;
          for (size_t i = 0; i < count; ++i) {
            auto [value, variant] = run.AnyValue();
            values.push_back(value);
            variants.push_back(variant);
          }
          // Taking snapshots before the call lets the checks see only this call's commands and
          // allocation failures.
          const size_t sentBefore = service->Executes().size();
          const uint64_t failedBefore = browser.FailedAllocations();
          ScopedVariant result;
          NPObject* object = scriptable.get();
          const bool succeeded =
              object->_class->invoke(object, FakeBrowser::StringId(name), variants.data(),
                                     static_cast<uint32_t>(count), result.get());
          const std::vector<RecordedCall> executes = service->Executes();
          const std::vector<RecordedCall> sent(executes.begin() + sentBefore, executes.end());
          const bool allocationFailed = browser.FailedAllocations() != failedBefore;
          const std::string what = Describe(name, values);

          if (method == nullptr) {
            FUZZ_CHECK(!succeeded && sent.empty() && result.value() == Value::Void(), what);
            break;
          }
          const Expected expected = Expect(*method, values, instanceGone);
          FUZZ_CHECK(succeeded == expected.succeeds, what);
          if (!expected.succeeds) {
            FUZZ_CHECK(sent.empty() && result.value() == Value::Void(), what);
            break;
          }
          if (!method->SendsCommand()) {
            FUZZ_CHECK(sent.empty(), what);
            const Value answer =
                Value::String(expected.selector == 0 ? "CORVELLE-0001" : std::string());
            // A failed allocation for the result string leaves the result undefined instead of the
            // expected text.
            FUZZ_CHECK(result.value() == answer || (allocationFailed && result.value() == Value::Void()),
                       what);
            break;
          }
          if (allocationFailed) {
            // An argument whose copy failed is sent as "" (a number read from
            // digits as 0); a result whose copy failed stays undefined.
            FUZZ_CHECK(sent.size() <= 1, what);
            if (!sent.empty()) {
              FUZZ_CHECK(sent[0].command == method->name, what);
              FUZZ_CHECK(sent[0].params.size() == method->paramCount, what);
            }
            break;
          }
          // This is the case of an integer refused below 1: the call succeeds, nothing is sent,
          // and script gets "".
          if (!expected.params) {
            FUZZ_CHECK(sent.empty() && result.value() == Value::String(""), what);
            break;
          }
          FUZZ_CHECK(sent.size() == 1, what);
          FUZZ_CHECK(sent[0].command == method->name, what);
          FUZZ_CHECK(sent[0].params == *expected.params, what + " parameters");
          // The result is compared against the answer recorded on the sent command, so it does not
          // matter how many answers were queued.
          FUZZ_CHECK(result.value() == ExpectedResult(*method, sent[0].answer),
                     what + " answered " + testing::PrintToString(sent[0].answer) + " gave " +
                         testing::PrintToString(result.value()));
          break;
        }
      }
    }

    // Pending allocation failures are cleared first so that teardown itself does not hit one.
    browser.ClearAllocationFailures();
    // The instances are destroyed, the run's own reference is dropped and queued async calls are
    // discarded before Problems() is read, so whatever it reports was left behind by the plug-in.
    browser.DestroyAllInstances();
    scriptable.reset();
    browser.DiscardAsyncCalls();
    const std::vector<std::string> problems = browser.Problems();
    std::string joined;
    for (const std::string& problem : problems) joined += problem + "; ";
    FUZZ_CHECK(problems.empty(), joined);
  }
  return 0;
}
