// The method dispatcher: method recognition, argument counts, the argument
// conversion rules and their wrong-type rules, allocation failures, the
// GetPluginInfo binding, and calls on an instance without its service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "plugin/CPlugin.h"
#include "script/ScriptablePluginObjectBase.h"

namespace corvelle::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// "1" is acceptable to every rule (and a valid GetLocalTime input).
std::vector<Value> Ones(uint32_t count) {
  // A string is used because no rule treats a string as a wrong type: kText and kNumberOrText take
  // it as text, kInteger reads it as 0 without a log, and kDigits parses its digits. The switch in
  // EveryPositionReadsItsArgumentByItsKindAndRule encodes exactly this.
  return std::vector<Value>(count, Str("1"));
}

using DispatcherTest = InstanceInBrowserTest;

// For each method with a fixed count, every wrong count must make the call fail with a Void
// result, with nothing sent or logged. Then the exact count must succeed and send one command
// named after the method.
TEST_F(DispatcherTest, EachMethodTakesExactlyItsArgumentCount) {
  for (const MethodContract& m : ScriptMethods()) {
    // A method marked anyCount accepts every count, as GetPluginInfo does in the next test, so it
    // has no wrong count to probe.
    if (m.anyCount) continue;
    SCOPED_TRACE(m.name);
    const uint32_t count = static_cast<uint32_t>(m.args.size());
    // For 4 arguments the wrong counts are 5, 8, 3 and 0. For 1 argument they are 2, 5 and 0,
    // since count - 1 already is 0 and the last push is skipped. For 0 arguments they are only 1
    // and 4, because count - 1 would wrap around to the largest uint32_t.
    std::vector<uint32_t> wrongCounts = {count + 1, count + 4};
    if (count > 0) wrongCounts.push_back(count - 1);
    if (count > 1) wrongCounts.push_back(0);
    for (uint32_t wrong : wrongCounts) {
      SCOPED_TRACE("count " + std::to_string(wrong));
      ScopedVariant result;
      EXPECT_FALSE(Call(m.name, Ones(wrong), result));
      EXPECT_EQ(result.value(), Value::Void());
    }
    // Checked after the loop, so these cover all the failed calls of this method together.
    EXPECT_THAT(Executes(), IsEmpty());
    EXPECT_THAT(Logged(), IsEmpty());

    ScopedVariant result;
    EXPECT_TRUE(Call(m.name, Ones(count), result));
    // Only Void is excluded here, because the result type depends on the method: text or an
    // integer, as ReturnsText decides further down.
    EXPECT_NE(result->type, NPVariantType_Void);
    // Exactly one entry: the successful call sends once, and none of the wrong counts sent
    // anything.
    EXPECT_EQ(service_->Commands(), std::vector<std::string>{m.name});
    // The next method's IsEmpty and Commands checks expect fresh records, so what this method left
    // must be cleared first.
    Forget();
  }
}

TEST_F(DispatcherTest, GetPluginInfoTakesAnyCountAndSendsNothing) {
  // Count 0 takes the selector's default, the empty text. Any other count carries Int(0) first,
  // which selects the version text, as GetPluginInfoSelector also shows.
  for (uint32_t count : {0u, 1u, 2u, 7u}) {
    SCOPED_TRACE(count);
    ScopedVariant result;
    EXPECT_TRUE(Call("GetPluginInfo", std::vector<Value>(count, Int(0)), result));
    EXPECT_EQ(result.value(), Value::String(count == 0 ? "" : "CORVELLE-0001"));
  }
  // Checked once after all counts: no GetPluginInfo call reaches the service, whatever its count.
  EXPECT_THAT(service_->Calls(), IsEmpty());
}

TEST_F(DispatcherTest, NamesThatAreNoMethodAreRefusedWithoutTrace) {
  // Refused names include a real method in the wrong case, so the match is case-sensitive, and a
  // property name, which is no method. Also refused are the empty string, integer identifiers and
  // a null identifier.
  const NPIdentifier names[] = {FakeBrowser::StringId("NoSuchMethod"),
                                FakeBrowser::StringId("getcategory"),
                                FakeBrowser::StringId("OnNotifyNamedEntity"),  // a property
                                FakeBrowser::StringId(""),
                                FakeBrowser::IntId(0),
                                FakeBrowser::IntId(5),
                                nullptr};
  for (NPIdentifier name : names) {
    SCOPED_TRACE(FakeBrowser::IdentifierText(name));
    ScopedVariant result;
    NPVariant arg = IntVariant(1);
    // The names go through InvokeOn directly, because several are not string identifiers at all.
    EXPECT_FALSE(InvokeOn(scriptable_.get(), name, &arg, 1, result));
    EXPECT_EQ(result.value(), Value::Void());
  }
  EXPECT_THAT(Executes(), IsEmpty());
  EXPECT_THAT(Logged(), IsEmpty());
}

// One argument converted by its rule and read back from the command sent.
struct ConversionCase {
  const char* label;
  const char* method;
  std::vector<Value> args;
  // The converted value is read back as SentParams(method)[param].
  size_t param;  // the position of the converted argument in the command
  std::string sent;
  // Exact log lines expected; every case in these suites expects none.
  std::vector<std::string> logged;
};

// Found by gtest for parameter printing, so a failing case shows its label instead of the struct's
// raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.label;
}

class ConversionTest : public InstanceInBrowserTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, SendsTheConvertedArgument) {
  const ConversionCase& c = GetParam();
  ScopedVariant result;
  ASSERT_TRUE(Call(c.method, c.args, result));
  Params sent = SentParams(c.method);
  // Guards the index below, so a shorter command fails cleanly instead of reading past the vector.
  ASSERT_GT(sent.size(), c.param);
  EXPECT_EQ(sent[c.param], c.sent);
  EXPECT_EQ(Logged(), c.logged);
}

// 5000 bytes, used to show text arguments are copied whole. FailedResultTextLeavesResultUnwritten
// also uses it as an answer whose script text is 5001 bytes: the 5000 characters plus the
// terminator.
const std::string kLong(5000, 'x');

// Text: Initialize's first argument (lenient).
INSTANTIATE_TEST_SUITE_P(
    Text, ConversionTest,
    ::testing::Values(
        ConversionCase{"string", "Initialize", {Str("abc"), Str("y")}, 0, "abc", {}},
        ConversionCase{"empty string is absent", "Initialize", {Str(""), Str("y")}, 0, "", {}},
        ConversionCase{"second argument", "Initialize", {Str(""), Str("x")}, 1, "x", {}},
        ConversionCase{
            "embedded NUL cuts", "Initialize", {Str(std::string("a\0b", 3)), Str("y")}, 0, "a", {}},
        ConversionCase{"UTF-8 bytes unchanged",
                       "Initialize",
                       {Str("\xC3\xA9\xE2\x82\xAC"), Str("y")},
                       0,
                       "\xC3\xA9\xE2\x82\xAC",
                       {}},
        ConversionCase{"long string whole", "Initialize", {Str(kLong), Str("y")}, 0, kLong, {}}));

// Number or text: SetOption's first argument (lenient), from Int32 as other
// hosts send and from Double as QtWebKit sends every number.
INSTANTIATE_TEST_SUITE_P(
    NumberOrText, ConversionTest,
    ::testing::Values(
        ConversionCase{"Int32", "SetOption", {Int(42), Str("b"), Str("c")}, 0, "42", {}},
        ConversionCase{"Double whole", "SetOption", {Dbl(42), Str("b"), Str("c")}, 0, "42", {}},
        ConversionCase{"Int32 negative", "SetOption", {Int(-7), Str("b"), Str("c")}, 0, "-7", {}},
        ConversionCase{"Double truncated", "SetOption", {Dbl(1.9), Str("b"), Str("c")}, 0, "1", {}},
        ConversionCase{
            "Double negative truncated", "SetOption", {Dbl(-2.5), Str("b"), Str("c")}, 0, "-2", {}},
        ConversionCase{
            "Double small negative", "SetOption", {Dbl(-0.7), Str("b"), Str("c")}, 0, "0", {}},
        ConversionCase{"Double above range",
                       "SetOption",
                       {Dbl(3e10), Str("b"), Str("c")},
                       0,
                       "2147483647",
                       {}},
        ConversionCase{"Double below range",
                       "SetOption",
                       {Dbl(-3e10), Str("b"), Str("c")},
                       0,
                       "-2147483648",
                       {}},
        ConversionCase{"Double just below the top",
                       "SetOption",
                       {Dbl(2147483647.9), Str("b"), Str("c")},
                       0,
                       "2147483647",
                       {}},
        ConversionCase{"Double just above the bottom",
                       "SetOption",
                       {Dbl(-2147483648.9), Str("b"), Str("c")},
                       0,
                       "-2147483648",
                       {}},
        ConversionCase{"Double infinity",
                       "SetOption",
                       {Dbl(kInfinity), Str("b"), Str("c")},
                       0,
                       "2147483647",
                       {}},
        ConversionCase{"Double minus infinity",
                       "SetOption",
                       {Dbl(-kInfinity), Str("b"), Str("c")},
                       0,
                       "-2147483648",
                       {}},
        ConversionCase{"Double NaN", "SetOption", {Dbl(kNaN), Str("b"), Str("c")}, 0, "0", {}},
        ConversionCase{"Int32 minimum",
                       "SetOption",
                       {Int(INT32_MIN), Str("b"), Str("c")},
                       0,
                       "-2147483648",
                       {}},
        ConversionCase{"Int32 maximum",
                       "SetOption",
                       {Int(INT32_MAX), Str("b"), Str("c")},
                       0,
                       "2147483647",
                       {}},
        ConversionCase{"string", "SetOption", {Str("x"), Str("b"), Str("c")}, 0, "x", {}},
        ConversionCase{"digit string", "SetOption", {Str("7"), Str("b"), Str("c")}, 0, "7", {}},
        ConversionCase{"empty string", "SetOption", {Str(""), Str("b"), Str("c")}, 0, "", {}},
        ConversionCase{
            "third position", "SetOption", {Str("a"), Str("b"), Dbl(-1.5)}, 2, "-1", {}}));

// Integer: RemoveDB's argument; anything but a number is 0, without a log.
INSTANTIATE_TEST_SUITE_P(
    Integer, ConversionTest,
    ::testing::Values(
        ConversionCase{"Int32", "RemoveDB", {Int(5)}, 0, "5", {}},
        ConversionCase{"Double", "RemoveDB", {Dbl(2.9)}, 0, "2", {}},
        ConversionCase{"Double negative", "RemoveDB", {Dbl(-2.9)}, 0, "-2", {}},
        ConversionCase{"Int32 minimum", "RemoveDB", {Int(INT32_MIN)}, 0, "-2147483648", {}},
        ConversionCase{"Double above range", "RemoveDB", {Dbl(1e12)}, 0, "2147483647", {}},
        ConversionCase{"Double NaN", "RemoveDB", {Dbl(kNaN)}, 0, "0", {}},
        ConversionCase{"digit string", "RemoveDB", {Str("7")}, 0, "0", {}},
        ConversionCase{"Bool", "RemoveDB", {Value::Bool(true)}, 0, "0", {}},
        ConversionCase{"Null", "RemoveDB", {Value::Null()}, 0, "0", {}},
        ConversionCase{"Void", "RemoveDB", {Value::Void()}, 0, "0", {}},
        ConversionCase{"Object", "RemoveDB", {Obj()}, 0, "0", {}}));

// Number or digits: GetLocalTime's argument (the accepted inputs; refused
// ones in LocalTimeRefusesWhatIsNotAPositiveNumber).
INSTANTIATE_TEST_SUITE_P(
    NumberOrDigits, ConversionTest,
    ::testing::Values(
        ConversionCase{"Int32", "GetLocalTime", {Int(3)}, 0, "3", {}},
        ConversionCase{"Double", "GetLocalTime", {Dbl(3.99)}, 0, "3", {}},
        ConversionCase{"Double above range", "GetLocalTime", {Dbl(1e12)}, 0, "2147483647", {}},
        ConversionCase{"digit string", "GetLocalTime", {Str("3")}, 0, "3", {}},
        ConversionCase{"blanks, digits, letters", "GetLocalTime", {Str("  12abc")}, 0, "12", {}},
        ConversionCase{"tab and plus sign", "GetLocalTime", {Str("\t+5")}, 0, "5", {}},
        ConversionCase{"digits cut by a NUL",
                       "GetLocalTime",
                       {Str(std::string("7\0"
                                        "9",
                                        3))},
                       0,
                       "7",
                       {}},
        ConversionCase{
            "digits beyond range", "GetLocalTime", {Str("99999999999")}, 0, "2147483647", {}}));

// GetLocalTime needs a reading of at least 1. Double 0.5 and -0.5 truncate to 0, and NaN reads 0.
// -1e12 clamps to INT_MIN, "-3" parses negative, and Bool, Null, Void and Object read 0. Each call
// still returns true with the empty text.
TEST_F(DispatcherTest, LocalTimeRefusesWhatIsNotAPositiveNumber) {
  const std::vector<std::pair<const char*, Value>> refused = {
      {"Int32 0", Int(0)},
      {"Int32 -2", Int(-2)},
      {"Double 0.5", Dbl(0.5)},
      {"Double -0.5", Dbl(-0.5)},
      {"Double NaN", Dbl(kNaN)},
      {"Double below range", Dbl(-1e12)},
      {"empty string", Str("")},
      {"letters", Str("x")},
      {"negative digits", Str("-3")},
      {"digits below range", Str("  -99999999999")},
      {"Bool", Value::Bool(true)},
      {"Null", Value::Null()},
      {"Void", Value::Void()},
      {"Object", Obj()},
  };
  for (const auto& [label, arg] : refused) {
    SCOPED_TRACE(label);
    ScopedVariant result;
    ASSERT_TRUE(Call("GetLocalTime", {arg}, result));
    // A refusal answers the empty text, not Void, and sends nothing.
    EXPECT_EQ(result.value(), Value::String(""));
    EXPECT_THAT(Executes(), IsEmpty());
    // Exactly one line: a non-number under the digits rule is never logged as an invalid argument,
    // only the refusal itself.
    EXPECT_THAT(Logged(), ElementsAre("GetLocalTime: Error!!!"));
    // Each refusal must log its own single line, so the records are cleared between cases.
    Forget();
  }
}

// A length word that is negative when read as signed gives no copy, and the
// bytes are not read.
TEST_F(DispatcherTest, StringLengthIsComparedAsSigned) {
  // The string bytes are only borrowed, so this variant needs no release.
  NPVariant huge = BorrowedStringVariant("abc");
  // 0x80000000 read as a signed 32-bit length is INT_MIN, -2147483648. Were it compared unsigned,
  // the copy would try to read about 2 GiB from a 3-byte string.
  huge.value.stringValue.UTF8Length = 0x80000000u;
  NPVariant args[] = {huge, BorrowedStringVariant("y")};
  ScopedVariant result;
  // Initialize still succeeds; only the first argument is dropped.
  ASSERT_TRUE(InvokeOn(scriptable_.get(), FakeBrowser::StringId("Initialize"), args, 2, result));
  // Four params although Initialize takes two: the command keeps two trailing empty params. The
  // second argument "y" still arrives.
  EXPECT_EQ(SentParams("Initialize"), (Params{"", "y", "", ""}));

  // Clears the Initialize command so the emptiness check below sees only GetLocalTime.
  Forget();
  ScopedVariant localTime;
  ASSERT_TRUE(
      InvokeOn(scriptable_.get(), FakeBrowser::StringId("GetLocalTime"), &huge, 1, localTime));
  EXPECT_THAT(Executes(), IsEmpty());
  // The same length makes GetLocalTime's digits read as 0, which it refuses below one: nothing is
  // executed and the result is the empty text.
  EXPECT_EQ(localTime.value(), Value::String(""));
}

// A wrong type by the rule of its position: what is sent, what is logged.
struct WrongTypeCase {
  const char* label;
  const char* method;
  std::vector<Value> args;
  // True cases expect a non-Void result and the params in `sent`.
  bool called;  // false: the call ends with false and nothing is sent
  Params sent;
  // Exact log lines, in argument order, one per wrong-type argument that was reached.
  std::vector<std::string> logged;
};

// Shows the label in gtest output instead of the struct's bytes.
void PrintTo(const WrongTypeCase& c, std::ostream* os) {
  *os << c.label;
}

class WrongTypeTest : public InstanceInBrowserTest, public ::testing::WithParamInterface<WrongTypeCase> {};

TEST_P(WrongTypeTest, FollowsThePositionsRule) {
  const WrongTypeCase& c = GetParam();
  ScopedVariant result;
  // The call's return must match `called` before anything else is read.
  EXPECT_EQ(Call(c.method, c.args, result), c.called);
  EXPECT_EQ(Logged(), c.logged);
  // An ended call must leave the result Void and execute nothing.
  if (!c.called) {
    EXPECT_THAT(Executes(), IsEmpty());
    EXPECT_EQ(result.value(), Value::Void());
    return;
  }
  EXPECT_EQ(SentParams(c.method), c.sent);
  EXPECT_NE(result->type, NPVariantType_Void);
}

// The two log texts differ. kStrict is written by both the kStrict and kAbort rules, as the
// expectation builder further down does.
const std::string kLenient = "Invoke: Invalid Argument!!!";
const std::string kStrict = "Invoke: Invoke:: Invalid Argument!";
const Params kTenEmpty(10, "");

// Wrong types that log nothing. StartCorvelle sends its argument as empty followed by three "0"
// params, and AddBookmark sends four empty params.
INSTANTIATE_TEST_SUITE_P(
    Silent, WrongTypeTest,
    ::testing::Values(
        WrongTypeCase{
            "StartCorvelle Int32", "StartCorvelle", {Int(5)}, true, {"", "0", "0", "0"}, {}},
        WrongTypeCase{
            "StartCorvelle Double", "StartCorvelle", {Dbl(5)}, true, {"", "0", "0", "0"}, {}},
        WrongTypeCase{
            "AddBookmark Bool", "AddBookmark", {Value::Bool(false)}, true, {"", "", "", ""}, {}},
        WrongTypeCase{"AddBookmark Int32", "AddBookmark", {Int(42)}, true, {"", "", "", ""}, {}},
        WrongTypeCase{
            "AddBookmark Null", "AddBookmark", {Value::Null()}, true, {"", "", "", ""}, {}}));

// Each wrong-type argument logs kLenient once and is sent as empty, while its neighbours are
// unaffected. For example, SetOption with "a", an Object and Int 3 sends "a", "", "3".
INSTANTIATE_TEST_SUITE_P(Lenient, WrongTypeTest,
                         ::testing::Values(WrongTypeCase{"SetOption Bool, Null, Object",
                                                         "SetOption",
                                                         {Value::Bool(true), Value::Null(), Obj()},
                                                         true,
                                                         {"", "", "", ""},
                                                         {kLenient, kLenient, kLenient}},
                                           WrongTypeCase{"SetOption Object second",
                                                         "SetOption",
                                                         {Str("a"), Obj(), Int(3)},
                                                         true,
                                                         {"a", "", "3", ""},
                                                         {kLenient}},
                                           WrongTypeCase{"Initialize Void first",
                                                         "Initialize",
                                                         {Value::Void(), Str("x")},
                                                         true,
                                                         {"", "x", "", ""},
                                                         {kLenient}},
                                           WrongTypeCase{"Initialize numbers",
                                                         "Initialize",
                                                         {Int(5), Dbl(1.5)},
                                                         true,
                                                         {"", "", "", ""},
                                                         {kLenient, kLenient}},
                                           WrongTypeCase{"SetUserPreference Object",
                                                         "SetUserPreference",
                                                         {Obj()},
                                                         true,
                                                         {"", "0", "0", "0"},
                                                         {kLenient}},
                                           WrongTypeCase{"SearchBookmarkInfo Int32",
                                                         "SearchBookmarkInfo",
                                                         {Int(5)},
                                                         true,
                                                         {"", "", "", ""},
                                                         {kLenient}},
                                           WrongTypeCase{"SearchBookmarkInfo Double",
                                                         "SearchBookmarkInfo",
                                                         {Dbl(5)},
                                                         true,
                                                         {"", "", "", ""},
                                                         {kLenient}}));

// A strict wrong type logs kStrict and sends that position empty, but the call goes on and returns
// true. SyncDB's five arguments fill a ten-param command, the last five empty.
INSTANTIATE_TEST_SUITE_P(
    Strict, WrongTypeTest,
    ::testing::Values(WrongTypeCase{"UpdateBookmark Bool first",
                                    "UpdateBookmark",
                                    {Value::Bool(true), Str("x"), Str("y"), Str("z")},
                                    true,
                                    {"", "x", "y", "z"},
                                    {kStrict}},
                      WrongTypeCase{"DeleteBookmark positions 2 to 4",
                                    "DeleteBookmark",
                                    {Int(1), Value::Bool(true), Value::Null(), Value::Void()},
                                    true,
                                    {"1", "", "", ""},
                                    {kStrict, kStrict, kStrict}},
                      WrongTypeCase{"GetCategory positions 3 and 4",
                                    "GetCategory",
                                    {Int(1), Int(2), Value::Bool(true), Value::Null()},
                                    true,
                                    {"1", "2", "", ""},
                                    {kStrict, kStrict}},
                      WrongTypeCase{"SyncDB positions 1, 4 and 5",
                                    "SyncDB",
                                    {Value::Bool(true), Str("b"), Str("c"), Value::Null(), Obj()},
                                    true,
                                    {"", "b", "c", "", "", "", "", "", "", ""},
                                    {kStrict, kStrict, kStrict}}));

// Strict-abort, and the positions whose wrong type also releases the earlier
// copies: the call ends with false; later arguments are not converted.
INSTANTIATE_TEST_SUITE_P(
    StrictAbort, WrongTypeTest,
    ::testing::Values(WrongTypeCase{"DeleteBookmark Bool first",
                                    "DeleteBookmark",
                                    {Value::Bool(true), Str("x"), Str("y"), Str("z")},
                                    false,
                                    {},
                                    {kStrict}},
                      WrongTypeCase{"GetCategory Object first",
                                    "GetCategory",
                                    {Obj(), Int(2), Int(3), Int(4)},
                                    false,
                                    {},
                                    {kStrict}},
                      WrongTypeCase{"GetCategory Bool second after a copy",
                                    "GetCategory",
                                    {Str("a"), Value::Bool(true), Str("c"), Str("d")},
                                    false,
                                    {},
                                    {kStrict}},
                      WrongTypeCase{"GetCategory Null second, later wrong types unread",
                                    "GetCategory",
                                    {Int(1), Value::Null(), Value::Bool(true), Value::Bool(true)},
                                    false,
                                    {},
                                    {kStrict}},
                      WrongTypeCase{"SyncDB Object third after two copies",
                                    "SyncDB",
                                    {Str("a"), Str("b"), Obj(), Str("d"), Str("e")},
                                    false,
                                    {},
                                    {kStrict}},
                      WrongTypeCase{"SyncDB Void second after a strict first",
                                    "SyncDB",
                                    {Value::Null(), Value::Void(), Str("c"), Str("d"), Str("e")},
                                    false,
                                    {},
                                    {kStrict, kStrict}}));

// Every argument position of every method that sends a command, given a
// value of each type in turn while the other positions hold "1": what the
// position's kind and wrong-type rule make of it, where the command carries
// it, and what is logged.
TEST_F(DispatcherTest, EveryPositionReadsItsArgumentByItsKindAndRule) {
  // One probe per type. Int 7 and Double 7.9 (truncated) both read as "7". String "7x" reads as
  // "7x" as text, as 7 as digits because the parse stops at the x, and as 0 as an integer.
  const std::pair<const char*, Value> probes[] = {
      {"Bool", Value::Bool(true)}, {"Null", Value::Null()},  {"Object", Obj()},
      {"Int32 7", Int(7)},         {"Double 7.9", Dbl(7.9)}, {"String 7x", Str("7x")},
  };
  for (const MethodContract& m : ScriptMethods()) {
    // Methods that send no command are skipped; GetPluginInfo's only argument is covered by
    // GetPluginInfoSelector.
    if (!m.SendsCommand()) continue;  // GetPluginInfo: GetPluginInfoSelector
    for (size_t position = 0; position < m.args.size(); ++position) {
      const ArgSpec argRule = m.args[position];
      for (const auto& [label, probe] : probes) {
        SCOPED_TRACE(std::string(m.name) + " argument " + std::to_string(position + 1) + ": " +
                     label);
        const bool number = probe.type == NPVariantType_Int32 || probe.type == NPVariantType_Double;
        const bool string = probe.type == NPVariantType_String;

        // What the position reads; a wrong type by its rule.
        std::string read;
        bool wrongType = false;
        // Each kind's reading of the probe. kInteger and kDigits never set wrongType: they fall
        // back to 0 silently.
        switch (argRule.kind) {
          case ArgKind::kText:
            wrongType = !string;
            read = string ? "7x" : "";
            break;
          case ArgKind::kNumberOrText:
            wrongType = !number && !string;
            read = number ? "7" : string ? "7x" : "";
            break;
          case ArgKind::kInteger:
            read = number ? "7" : "0";
            break;
          // Numbers truncate to 7, and "7x" parses up to its first non-digit, so both read "7";
          // other types read "0".
          case ArgKind::kDigits:
            read = number || string ? "7" : "0";
            break;
          case ArgKind::kSelector:
            // A selector kind is only expected on GetPluginInfo, which the SendsCommand filter
            // skipped.
            ADD_FAILURE() << "a selector only in GetPluginInfo";
            break;
        }
        std::vector<std::string> logged;
        // kLenient logs its own text. kStrict and kAbort share kStrict, and only kAbort also ends
        // the call.
        if (wrongType && argRule.wrongType == WrongType::kLenient) logged.push_back(kLenient);
        if (wrongType && (argRule.wrongType == WrongType::kStrict ||
                          argRule.wrongType == WrongType::kAbort)) {
          logged.push_back(kStrict);
        }
        const bool aborts = wrongType && argRule.wrongType == WrongType::kAbort;
        // Among these probes only a reading of "0" is below one. Such a method logs "<name>:
        // Error!!!" and sends nothing instead.
        const bool refused = m.refusesBelowOne && read == "0";
        if (refused) logged.push_back(std::string(m.name) + ": Error!!!");

        // The command: the other positions' "1", this position's reading.
        Params sent;
        // kTexts carries each argument at its own position. The two "ThenZeros" layouts carry the
        // single argument followed by three "0" params.
        switch (m.params) {
          case ParamLayout::kTexts:
            sent = Params(m.args.size(), "1");
            sent[position] = read;
            break;
          case ParamLayout::kTextThenZeros:
          case ParamLayout::kIntegerThenZeros:
            sent = {read, "0", "0", "0"};
            break;
          case ParamLayout::kZeros:
          case ParamLayout::kNone:
            // A method with arguments must use one of the layouts above; these two layouts are
            // only for methods without arguments.
            ADD_FAILURE() << "a method with arguments sends them";
            break;
        }
        // Pads with empty params up to the command's size, so SyncDB's five-position params become
        // ten.
        sent.resize(m.paramCount, "");

        std::vector<Value> args = Ones(static_cast<uint32_t>(m.args.size()));
        args[position] = probe;
        ScopedVariant result;
        // The call returns false only when the rule aborts; a refusal below one still returns
        // true.
        EXPECT_EQ(Call(m.name, args, result), !aborts);
        EXPECT_EQ(Logged(), logged);
        if (aborts || refused) {
          EXPECT_THAT(Executes(), IsEmpty());
          // An abort leaves the result Void; a refusal answers the empty text.
          EXPECT_EQ(result.value(), aborts ? Value::Void() : Value::String(""));
        } else {
          EXPECT_EQ(SentParams(m.name), sent);
          EXPECT_EQ(result->type,
                    m.ReturnsText() ? NPVariantType_String : NPVariantType_Int32);
        }
        // Every probe expects exact logs and commands, so the records are cleared each time.
        Forget();
      }
    }
  }
}

// Compared exactly, including the space and newline at the end.
const std::string kAllocationFailed = "Invoke: Failed To allocate Memory \n";

TEST_F(DispatcherTest, FailedArgumentCopyLeavesThatArgumentAbsent) {
  // The second allocation is the copy of "b", since "a" is copied first. Only "b" goes missing,
  // "c" is still copied, and the call returns 1.
  browser().FailNthAllocation(2);
  ScopedVariant result;
  ASSERT_TRUE(Call("SetOption", {Str("a"), Str("b"), Str("c")}, result));
  EXPECT_EQ(SentParams("SetOption"), (Params{"a", "", "c", ""}));
  EXPECT_THAT(Logged(), ElementsAre(kAllocationFailed));
  EXPECT_EQ(result.value(), Value::Int(1));
}

TEST_F(DispatcherTest, FailedNumberTextLeavesThatArgumentAbsent) {
  // Both number arguments, Int 1 and Double 2, need a 128-byte buffer and fail, each logging once.
  // The "b" copy has another size and succeeds.
  browser().FailAllocationsOfSize(128);  // the number text buffer
  ScopedVariant result;
  ASSERT_TRUE(Call("SetOption", {Int(1), Str("b"), Dbl(2)}, result));
  EXPECT_EQ(SentParams("SetOption"), (Params{"", "b", "", ""}));
  EXPECT_THAT(Logged(), ElementsAre(kAllocationFailed, kAllocationFailed));
}

TEST_F(DispatcherTest, FailedDigitsCopyReadsAsZero) {
  // The first allocation is the copy of the digit string. Its failure reads as 0, which is then
  // refused below one: two log lines, nothing executed.
  browser().FailNthAllocation(1);
  ScopedVariant result;
  ASSERT_TRUE(Call("GetLocalTime", {Str("5")}, result));
  EXPECT_THAT(Executes(), IsEmpty());
  EXPECT_THAT(Logged(), ElementsAre(kAllocationFailed, "GetLocalTime: Error!!!"));
  EXPECT_EQ(result.value(), Value::String(""));
}

TEST_F(DispatcherTest, IntegerResultNeedsNoAllocation) {
  // Every allocation fails, so both string copies are lost and logged. The integer result 1 is
  // still written, because an integer is stored in the variant itself.
  browser().FailAllAllocations();
  ScopedVariant result;
  ASSERT_TRUE(Call("Initialize", {Str("a"), Str("b")}, result));
  // Allocation is restored before the records are read back below.
  browser().FailAllAllocations(false);
  EXPECT_EQ(SentParams("Initialize"), (Params{"", "", "", ""}));
  EXPECT_THAT(Logged(), ElementsAre(kAllocationFailed, kAllocationFailed));
  EXPECT_EQ(result.value(), Value::Int(1));
}

// When the text for script cannot be allocated the result stays as the
// browser passed it, and the call still succeeds.
TEST_F(DispatcherTest, FailedResultTextLeavesResultUnwritten) {
  struct Case {
    const char* method;
    std::string answer;
    // For example, "Aabc" gives "abc" plus its terminator, 4 bytes. "E" and an integer answer to a
    // text method both give the empty text, 1 byte, and the long answer gives 5001.
    uint32_t resultBlock;  // the size of the text for script
  };
  for (const Case& c :
       {Case{"GetEpochTime", "Aabc", 4}, Case{"GetEpochTime", "E", 1},
        Case{"GetEntityInfo", "A" + kLong, 5001}, Case{"GetBookmarkInfo", "I5", 1}}) {
    SCOPED_TRACE(std::string(c.method) + " answered " + c.answer.substr(0, 8));
    // The fake service answers this method with the given string.
    service_->QueueAnswer(c.method, c.answer);
    // Only the result's size fails, so sending the command still goes through.
    browser().FailAllocationsOfSize(c.resultBlock);
    ScopedVariant result;
    EXPECT_TRUE(Call(c.method, {}, result));
    // Cleared before the checks and the next case, whose sizes differ.
    browser().ClearAllocationFailures();
    EXPECT_EQ(result.value(), Value::Void());
    // The command was sent, so the only failure was the result's text.
    EXPECT_EQ(service_->Commands(), std::vector<std::string>{c.method});
    Forget();
  }
}

struct PluginInfoCase {
  const char* label;
  std::vector<Value> args;
  std::string answer;
  std::vector<std::string> logged;
};

// Int 0 and Doubles that truncate to 0 (0.7, -0.9, NaN) select the version. Every other number,
// any non-number and the string "0" give the empty text without a log. Only a missing argument
// logs, and it takes the empty-text default.
TEST_F(DispatcherTest, GetPluginInfoSelector) {
  const std::string kVersion = "CORVELLE-0001";
  const std::string kDefault = "Invoke: GetPluginInfo:: Invalid Argument, taking default value!";
  const std::vector<PluginInfoCase> cases = {
      {"no argument", {}, "", {kDefault}},
      {"Int32 0", {Int(0)}, kVersion, {}},
      {"Double 0", {Dbl(0)}, kVersion, {}},
      {"Double 0.7", {Dbl(0.7)}, kVersion, {}},
      {"Double -0.9", {Dbl(-0.9)}, kVersion, {}},
      {"Double NaN", {Dbl(kNaN)}, kVersion, {}},
      {"Int32 1", {Int(1)}, "", {}},
      {"Double 1", {Dbl(1)}, "", {}},
      {"Int32 1000", {Int(1000)}, "", {}},
      {"Int32 -1", {Int(-1)}, "", {}},
      {"String 0", {Str("0")}, "", {}},
      {"Bool", {Value::Bool(false)}, "", {}},
      {"Null", {Value::Null()}, "", {}},
      {"Object", {Obj()}, "", {}},
      {"extra arguments ignored", {Int(0), Str("x"), Value::Bool(true)}, kVersion, {}},
      {"only the first is read", {Int(1), Int(0)}, "", {}},
  };
  for (const PluginInfoCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedVariant result;
    ASSERT_TRUE(Call("GetPluginInfo", c.args, result));
    EXPECT_EQ(result.value(), Value::String(c.answer));
    EXPECT_EQ(Logged(), c.logged);
    Forget();
  }
  // No case, not even the version, reaches the service.
  EXPECT_THAT(service_->Calls(), IsEmpty());
}

TEST_F(DispatcherTest, GetPluginInfoWithACountButNoArgumentArrayTakesTheDefault) {
  ScopedVariant result;
  // argCount says 3 but there is no array: this is read as no argument, so the default is taken
  // and nothing is dereferenced.
  ASSERT_TRUE(
      InvokeOn(scriptable_.get(), FakeBrowser::StringId("GetPluginInfo"), nullptr, 3, result));
  EXPECT_EQ(result.value(), Value::String(""));
  EXPECT_THAT(Logged(),
              ElementsAre("Invoke: GetPluginInfo:: Invalid Argument, taking default value!"));
}

// Without a service object no method has anything to send to: all but
// GetPluginInfo end with false; GetPluginInfo answers the empty text.
TEST_F(DispatcherTest, WithoutServiceObjectOnlyGetPluginInfoAnswers) {
  // Reaches the CPlugin behind the fixture's instance, whose service pointer is swapped out below.
  CPlugin* plugin = PluginOf(npp_);
  ASSERT_NE(plugin, nullptr);
  // Keeps the service alive while the plug-in's pointer is null. It is handed back at the end, so
  // the plug-in owns it again at teardown.
  std::unique_ptr<NSPlCorvelle::CPlCorvelle> service(plugin->m_pService);
  plugin->m_pService = nullptr;
  // Clears what set-up recorded, so the emptiness checks below cover only this test's calls.
  Forget();

  for (const MethodContract& m : ScriptMethods()) {
    if (!m.SendsCommand()) continue;
    SCOPED_TRACE(m.name);
    ScopedVariant result;
    EXPECT_FALSE(Call(m.name, Ones(static_cast<uint32_t>(m.args.size())), result));
    EXPECT_EQ(result.value(), Value::Void());
  }
  ScopedVariant info;
  EXPECT_TRUE(Call("GetPluginInfo", {Int(0)}, info));
  // Int 0 gives the version text only when the service object is present; without it the answer is
  // the empty text.
  EXPECT_EQ(info.value(), Value::String(""));
  EXPECT_THAT(Executes(), IsEmpty());
  EXPECT_THAT(Logged(), IsEmpty());

  // Must run before teardown so the plug-in can dispose of its service again.
  plugin->m_pService = service.release();
}

TEST_F(DispatcherTest, WithoutPluginOnlyGetPluginInfoAnswers) {
  // An NPP with no CPlugin attached, so the object can reach no plug-in.
  NPP bare = browser().AttachInstance();  // no CPlugin behind it
  // Adopt takes over the reference CreateObject returned, so reset() below releases it.
  ObjectRef object = ObjectRef::Adopt(browser().CreateObject(bare, &ScriptablePluginObjectClass));
  ASSERT_TRUE(object);
  std::vector<NPVariant> args = Variants({Str("a"), Str("b")});

  ScopedVariant result;
  // Without a plug-in the call fails and the result stays Void.
  EXPECT_FALSE(InvokeOn(object.get(), FakeBrowser::StringId("Initialize"), args.data(), 2, result));
  EXPECT_EQ(result.value(), Value::Void());
  NPVariant zero = IntVariant(0);
  ScopedVariant info;
  EXPECT_TRUE(InvokeOn(object.get(), FakeBrowser::StringId("GetPluginInfo"), &zero, 1, info));
  EXPECT_EQ(info.value(), Value::String(""));
  EXPECT_THAT(Executes(), IsEmpty());
  // The object is released first, while its instance is still live; only then is the instance
  // marked destroyed.
  object.reset();
  browser().MarkDestroyed(bare);
}

}  // namespace
}  // namespace corvelle::test
