// The 22 service operations behind the script methods: the command each
// sends, how each answer is decoded and reported to script, the size limits
// of the text results, and the operations' own refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "plugin/CPlugin.h"
#include "service/CPlCorvelle.h"

namespace corvelle::test {
namespace {

using NSPlCorvelle::CPlCorvelle;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A call of a method and the command it sends; how the answer reaches script
// is the method's result kind.
struct Operation {
  // Name of the script method to invoke; the same name also keys the answers queued for it and the
  // command it records.
  const char* method;
  // Script arguments, deliberately of mixed kinds, so the rows show how each kind is turned into
  // command text.
  std::vector<Value> args;
  // The command parameters expected on the wire. Doubles are cut toward zero, as the rows show:
  // Dbl(2.7) is sent as "2" and Dbl(-1.5) as "-1".
  Params sent;
};

// gtest calls this to print a parameter in failure output, so a failing case names its method
// instead of dumping the struct's bytes.
void PrintTo(const Operation& op, std::ostream* os) {
  *os << op.method;
}

// SyncDB's command carries ten parameters although script passes five: the five texts come first,
// then five empty ones.
const Params kSyncParams = {"a", "b", "c", "d", "e", "", "", "", "", ""};

// A call of every method that reaches the service, and the command it sends.
const std::vector<Operation>& Operations() {
  // Built once and returned by reference. Its order matters, because OperationListTest compares
  // it, in order, with the sending methods of ScriptMethods(). Unfilled slots are padded with ""
  // for some methods (Initialize, AddBookmark) and with "0" for others (SetUserPreference,
  // GetLocalTime).
  static const std::vector<Operation> operations = {
      {"Initialize", {Str("app"), Str("1.0")}, {"app", "1.0", "", ""}},
      {"Finalize", {}, Zeros()},
      {"SetOption", {Str("x"), Int(7), Dbl(-1.5)}, {"x", "7", "-1", ""}},
      {"SetUserPreference", {Int(42)}, {"42", "0", "0", "0"}},
      {"GetCategory", {Int(1), Dbl(2.7), Str("x"), Int(-3)}, {"1", "2", "x", "-3"}},
      {"StartCorvelle", {Str("go")}, {"go", "0", "0", "0"}},
      {"StopCorvelle", {}, Zeros()},
      {"SyncDB", {Str("a"), Str("b"), Str("c"), Str("d"), Str("e")}, kSyncParams},
      {"RemoveDB", {Dbl(2.9)}, {"2", "0", "0", "0"}},
      {"AddBookmark", {Str("mark")}, {"mark", "", "", ""}},
      {"DeleteBookmark",
       {Int(3), Str("x"), Dbl(2.9), Dbl(-1.5)},
       {"3", "x", "2", "-1"}},
      {"UpdateBookmark",
       {Str("a"), Str("b"), Int(7), Str("d")},
       {"a", "b", "7", "d"}},
      {"GetBookmarkNum", {}, Zeros()},
      {"GetBookmarkInfo", {}, Zeros()},
      {"SearchBookmarkInfo", {Str("news")}, {"news", "", "", ""}},
      {"GetEntityInfo", {}, Zeros()},
      {"GetEpochTime", {}, Zeros()},
      {"GetLocalTime", {Int(5)}, {"5", "0", "0", "0"}},
      {"GetUPnPDeviceInfo", {}, Zeros()},
      {"GetProgramInfo", {}, Zeros()},
      {"StartUPnP", {}, Zeros()},
      {"StopUPnP", {}, Zeros()},
  };
  return operations;
}

// One answer of the service and what script then sees, per result kind.
struct AnswerCase {
  // Passed to SCOPED_TRACE, so a failure names the answer it came from.
  const char* label;
  // Raw answer text queued for the method. Only a leading "E" makes an error: the "wide text",
  // "untagged" and "empty" rows all give code 1 and empty text.
  std::string answer;
  Value code;                    // kCode
  Value integer;                 // kCodeOfInteger
  Value text;                    // kBufferText, kWholeText
  bool error;                    // the operation logs "Error!!!"
  bool negativeInteger = false;  // logs "Error!!!" only where the integer is read
};

const Value kOne = Value::Int(1);
const Value kZero = Value::Int(0);
const Value kEmpty = Value::String("");

// The rows are read across all four result columns. "I-1" still gives code 1 but integer 0. "I"
// alone and "I12abc" count as non-negative. In "Aab\0cd" the text stops at the NUL, leaving "ab".
const std::vector<AnswerCase>& Answers() {
  static const std::vector<AnswerCase> answers = {
      {"error", "E", kZero, kZero, kEmpty, true},
      {"error with text", "Eno service", kZero, kZero, kEmpty, true},
      {"negative integer", "I-1", kOne, kZero, kEmpty, false, true},
      {"most negative integer", "I-2147483648", kOne, kZero, kEmpty, false, true},
      {"zero", "I0", kOne, kOne, kEmpty, false},
      {"positive integer", "I7", kOne, kOne, kEmpty, false},
      {"integer tag alone", "I", kOne, kOne, kEmpty, false},
      {"integer then letters", "I12abc", kOne, kOne, kEmpty, false},
      {"text", "Ahello", kOne, kOne, Value::String("hello"), false},
      {"text tag alone", "A", kOne, kOne, kEmpty, false},
      {"text with a NUL", std::string("Aab\0cd", 6), kOne, kOne, Value::String("ab"), false},
      {"UTF-8 text", "A\xC3\xA9\xE2\x82\xAC", kOne, kOne, Value::String("\xC3\xA9\xE2\x82\xAC"),
       false},
      {"wide text", std::string("Ua\0\0\0", 5), kOne, kOne, kEmpty, false},
      {"untagged", "xyz", kOne, kOne, kEmpty, false},
      {"empty", "", kOne, kOne, kEmpty, false},
  };
  return answers;
}

using OperationsTest = InstanceInBrowserTest;

// Runs each test once per Operations() row, with the row as GetParam().
class OperationTest : public InstanceInBrowserTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(OperationTest, SendsItsCommandOnce) {
  const Operation& op = GetParam();
  ScopedVariant result;
  // Call reports whether the invoke succeeded. ASSERT stops the test here, before the recorded
  // command is compared.
  ASSERT_TRUE(Call(op.method, op.args, result));
  // No answer is queued, so the service answers with its default.
  EXPECT_EQ(SentParams(op.method), op.sent);
  EXPECT_THAT(Logged(), IsEmpty());  // the default answer "I0" is no error
}

TEST_P(OperationTest, ReportsEachAnswer) {
  const Operation& op = GetParam();
  // The contract gives the method's result kind and whether it logs error answers; the ASSERT
  // stops before a null contract is dereferenced.
  const MethodContract* contract = FindScriptMethod(op.method);
  ASSERT_NE(contract, nullptr);
  for (const AnswerCase& a : Answers()) {
    SCOPED_TRACE(a.label);
    // Exactly one answer is queued per case, and the one call below takes it.
    service_->QueueAnswer(op.method, a.answer);
    ScopedVariant result;
    ASSERT_TRUE(Call(op.method, op.args, result));
    // Holds only because Forget() at the end of the previous case cleared the recorded Executes.
    ASSERT_EQ(Executes().size(), 1u);

    // kBufferText and kWholeText both fall through to the text column. For "Ahello", for example,
    // a kCode method expects 1 while a text method expects "hello".
    Value expected = contract->result == ResultKind::kCode             ? a.code
                     : contract->result == ResultKind::kCodeOfInteger ? a.integer
                                                                      : a.text;
    EXPECT_EQ(result.value(), expected);
    // The length is checked separately from the text. From "Aab\0cd" the UTF8Length must be 2, not
    // the 5 bytes that follow the tag.
    if (expected.type == NPVariantType_String) {
      EXPECT_EQ(result->value.stringValue.UTF8Length, expected.text.size());
    }

    // A log line comes either from an error answer on a method that logs errors, or from a
    // negative integer on a kCodeOfInteger method. "I-1" on a kCode method therefore logs nothing.
    const bool logs = (a.error && contract->logsErrorAnswer) ||
                      (a.negativeInteger && contract->result == ResultKind::kCodeOfInteger);
    std::vector<std::string> expectedLog;
    if (logs) expectedLog.push_back(std::string(op.method) + ": Error!!!");
    EXPECT_EQ(Logged(), expectedLog);
    // Clears recorded calls and logs, so the next case sees only its own.
    Forget();
  }
}

// The fourth argument names each instance after its method, for example
// SendsItsCommandOnce/GetEpochTime; method names are valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(All, OperationTest, ::testing::ValuesIn(Operations()),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                           return std::string(info.param.method);
                         });

// Compares in order, so a sending method added to ScriptMethods() must also be added to
// Operations() in the same position.
TEST(OperationListTest, HasACallOfEveryMethodThatSendsACommand) {
  std::vector<std::string> listed;
  for (const Operation& op : Operations()) listed.push_back(op.method);
  std::vector<std::string> sending;
  for (const MethodContract& method : ScriptMethods()) {
    if (method.SendsCommand()) sending.push_back(method.name);
  }
  EXPECT_EQ(listed, sending);
}

// Each control is called twice in a row. Both calls send and both answer 1, so a repeated start or
// stop is not skipped.
TEST_F(OperationsTest, ControlsSendTheirCommandEveryTime) {
  for (const char* method :
       {"StopUPnP", "StopUPnP", "StartUPnP", "StartUPnP", "StopCorvelle", "StopCorvelle"}) {
    ScopedVariant result;
    ASSERT_TRUE(Call(method, {}, result));
    EXPECT_EQ(result.value(), Value::Int(1));
  }
  EXPECT_EQ(service_->Commands(),
            (std::vector<std::string>{"StopUPnP", "StopUPnP", "StartUPnP", "StartUPnP",
                                      "StopCorvelle", "StopCorvelle"}));
}

// "1" is acceptable to every argument rule (and a valid GetLocalTime input).
std::vector<Value> Ones(size_t count) {
  // Sized to the method's argument count by each caller.
  return std::vector<Value>(count, Str("1"));
}

// Text results in a fixed buffer: a text that fits is whole; a longer one is
// cut to the longest prefix that fits, never inside a UTF-8 character.
TEST_F(OperationsTest, BufferTextResultsAreCutToTheirBuffer) {
  // Two UTF-8 bytes, used to place a character across the buffer limit.
  const std::string eAcute = "\xC3\xA9";
  for (const MethodContract& method : ScriptMethods()) {
    if (!method.SendsCommand() || method.result != ResultKind::kBufferText) continue;
    const size_t fits = method.MaxText();
    struct Case {
      std::string text;
      std::string expected;
    };
    // With fits = N: N bytes stay whole; N+1 and N+5000 are cut to N. N-2 bytes plus é makes
    // exactly N and is kept. N-1 plus é makes N+1, so the whole é is dropped, leaving N-1 bytes
    // rather than half a character.
    const std::vector<Case> cases = {
        {std::string(fits, 'x'), std::string(fits, 'x')},
        {std::string(fits + 1, 'y'), std::string(fits, 'y')},
        {std::string(fits + 5000, 'z'), std::string(fits, 'z')},
        {std::string(fits - 2, 'w') + eAcute, std::string(fits - 2, 'w') + eAcute},
        {std::string(fits - 1, 'v') + eAcute, std::string(fits - 1, 'v')},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method.name) + " answered " + std::to_string(c.text.size()) +
                   " bytes");
      // "A" tags the answer as text; the tag is not part of the result.
      service_->QueueAnswer(method.name, "A" + c.text);
      ScopedVariant result;
      ASSERT_TRUE(Call(method.name, Ones(method.args.size()), result));
      ASSERT_EQ(result->type, NPVariantType_String);
      EXPECT_EQ(result->value.stringValue.UTF8Length, c.expected.size());
      EXPECT_EQ(result.value().text, c.expected);
      EXPECT_THAT(Logged(), IsEmpty());
      Forget();
    }
  }
}

// The 70000-byte text is returned whole, with no buffer limit, but it still ends at the first NUL,
// so the trailing "tail" never reaches script.
TEST_F(OperationsTest, StringObjectTextResultsHaveNoSizeLimit) {
  const std::string text(70000, 'q');
  for (const MethodContract& method : ScriptMethods()) {
    if (method.result != ResultKind::kWholeText) continue;
    SCOPED_TRACE(method.name);
    service_->QueueAnswer(method.name, "A" + text + std::string("\0tail", 5));
    ScopedVariant result;
    ASSERT_TRUE(Call(method.name, Ones(method.args.size()), result));
    ASSERT_EQ(result->type, NPVariantType_String);
    EXPECT_EQ(result->value.stringValue.UTF8Length, text.size());
    EXPECT_EQ(result.value().text, text);
  }
}

// The operations called directly, as no script call can: missing outputs,
// null input texts, and outputs left alone by an answer without text.
class ServiceOperationTest : public InstanceInBrowserTest {
 protected:
  // Reaches the instance's service object directly, bypassing the script argument checks.
  CPlCorvelle& Service() { return *ServiceOf(npp_); }
};

// Each operation returns -3 when its output pointer is null, sends nothing, and logs exactly one
// "Error!!!" line under its own name.
TEST_F(ServiceOperationTest, MissingOutputIsRefusedBeforeSending) {
  using OperationCall = std::function<PLRESULT(CPlCorvelle&)>;
  const std::vector<std::pair<const char*, OperationCall>> calls = {
      {"GetCategory",
       [](CPlCorvelle& s) {
         return s.GetCategory(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"GetEntityInfo", [](CPlCorvelle& s) { return s.GetEntityInfo(nullptr, nullptr); }},
      {"AddBookmark", [](CPlCorvelle& s) { return s.AddBookmark(nullptr, nullptr, nullptr); }},
      {"GetBookmarkNum", [](CPlCorvelle& s) { return s.GetBookmarkNum(nullptr, nullptr); }},
      {"GetBookmarkInfo", [](CPlCorvelle& s) { return s.GetBookmarkInfo(nullptr, nullptr); }},
      {"SearchBookmarkInfo",
       [](CPlCorvelle& s) { return s.SearchBookmarkInfo(nullptr, nullptr, nullptr); }},
      {"GetEpochTime", [](CPlCorvelle& s) { return s.GetEpochTime(nullptr, nullptr); }},
      // The missing output is found before the refused input.
      {"GetLocalTime", [](CPlCorvelle& s) { return s.GetLocalTime(nullptr, 0, nullptr); }},
      {"GetUPnPDeviceInfo", [](CPlCorvelle& s) { return s.GetUPnPDeviceInfo(nullptr, nullptr); }},
      {"GetProgramInfo", [](CPlCorvelle& s) { return s.GetProgramInfo(nullptr, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(Service()), -3);
    EXPECT_THAT(Executes(), IsEmpty());
    EXPECT_THAT(Logged(), ElementsAre(std::string(name) + ": Error!!!"));
    Forget();
  }
}

// Inputs below 1 return -4 before anything is sent, and the output buffer is left holding its
// "keep" sentinel.
TEST_F(ServiceOperationTest, LocalTimeRefusesInputsBelowOne) {
  for (int input : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(input);
    char out[NSPlCorvelle::kLocalTimeOutputSize] = "keep";
    EXPECT_EQ(Service().GetLocalTime(nullptr, input, out), -4);
    EXPECT_STREQ(out, "keep");
    EXPECT_THAT(Executes(), IsEmpty());
    EXPECT_THAT(Logged(), ElementsAre("GetLocalTime: Error!!!"));
    Forget();
  }
}

// All six calls return 1 under the default answer. Null input texts are sent as "", while
// SetUserPreference still pads its unused slots with "0" and SyncDB sends ten empty texts.
TEST_F(ServiceOperationTest, NullInputTextsAreSentEmpty) {
  char out[NSPlCorvelle::kCategoryOutputSize] = {};
  std::string text;
  EXPECT_EQ(Service().Initialize(nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Service().SetOption(nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Service().SetUserPreference(nullptr, nullptr), 1);
  EXPECT_EQ(Service().GetCategory(nullptr, nullptr, nullptr, nullptr, nullptr, out), 1);
  EXPECT_EQ(Service().SyncDB(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Service().SearchBookmarkInfo(nullptr, nullptr, &text), 1);
  std::vector<Params> sent;
  for (const RecordedCall& call : Executes()) sent.push_back(call.params);
  // Order matches the order of the calls above, one recorded Execute each.
  EXPECT_THAT(sent,
              ElementsAre(Params{"", "", "", ""}, Params{"", "", "", ""}, Params{"", "0", "0", "0"},
                          Params{"", "", "", ""}, Params(10, ""), Params{"", "", "", ""}));
}

// Without an "A" answer both outputs keep "keep". Only "E" turns the return value to 0; "I5" and
// an empty answer return 1.
TEST_F(ServiceOperationTest, OutputsAreLeftAloneWithoutATextAnswer) {
  for (const std::string& answer : {std::string("E"), std::string("I5"), std::string()}) {
    SCOPED_TRACE("answer '" + answer + "'");
    service_->SetDefaultAnswer(answer);
    char buffer[NSPlCorvelle::kEpochTimeOutputSize] = "keep";
    std::string text = "keep";
    // The expected value is chosen per answer, so the same line covers the error and the non-error
    // answers.
    EXPECT_EQ(Service().GetEpochTime(nullptr, buffer), answer == "E" ? 0 : 1);
    EXPECT_EQ(Service().GetBookmarkInfo(nullptr, &text), answer == "E" ? 0 : 1);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(text, "keep");
    Forget();
  }
}

// GetPluginInfo answers locally. No service call and no log line appear, even for the refusals
// below.
TEST_F(ServiceOperationTest, GetPluginInfoAnswersWithoutTheService) {
  char out[NSPlCorvelle::kPluginInfoOutputSize];
  memset(out, '#', sizeof(out));
  EXPECT_EQ(Service().GetPluginInfo(nullptr, PL_CMN_INFO_PLUGIN_VERSION, out), 1);
  // The 14 compared bytes are the 13 characters plus their terminating NUL.
  EXPECT_EQ(std::string(out, 14), std::string("CORVELLE-0001", 14));  // with its NUL
  // The '#' fill shows that nothing is written past the NUL.
  EXPECT_EQ(out[14], '#');

  char untouched[8] = "keep";
  // The default kind and an out-of-range kind both return -4 and leave the output untouched.
  EXPECT_EQ(Service().GetPluginInfo(nullptr, PL_CMN_INFO_DEFAULT, untouched), -4);
  EXPECT_EQ(Service().GetPluginInfo(nullptr, static_cast<_PL_CMN_INFO>(-1), untouched), -4);
  EXPECT_STREQ(untouched, "keep");
  // A null output returns -3, which matches the other operations' refusal code.
  EXPECT_EQ(Service().GetPluginInfo(nullptr, PL_CMN_INFO_PLUGIN_VERSION, nullptr), -3);
  EXPECT_THAT(service_->Calls(), IsEmpty());
  EXPECT_THAT(Logged(), IsEmpty());
}

}  // namespace
}  // namespace corvelle::test
