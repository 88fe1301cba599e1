// Service events raised on the library's thread and delivered on the test's
// thread (which plays the browser's plug-in thread) to the callback the page
// registered: by function object, or by name through an evaluated script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "base/ScriptLiteral.h"
#include "channel/EventDelivery.h"
#include "instance_fixture.h"
#include "qor/standin.h"
#include "support/log_capture.h"
#include "support/script_literal_decoder.h"

namespace corvelle::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Builds a literal in two passes: ScriptStringLiteralSize gives the length, a buffer of that many
// NULs is made, and WriteScriptStringLiteral writes into it and returns the end of what it wrote.
// The EXPECT compares that end with the buffer's end, so any difference between the size and what
// is written fails the calling test. The literal is still returned, so the caller's own checks
// also run.
std::string LiteralOf(const std::string& text) {
  std::string literal(NSPlCorvelle::ScriptStringLiteralSize(text.c_str()), '\0');
  char* end = NSPlCorvelle::WriteScriptStringLiteral(literal.data(), text.c_str());
  EXPECT_EQ(static_cast<size_t>(end - literal.data()), literal.size()) << "size and text disagree";
  return literal;
}

// --- Fixture -----------------------------------------------------------------------

class EventsTest : public InstanceInBrowserTest {
 protected:
  // PendingEventCount is read through a namespace-level function, not from this instance. Its
  // value here is kept as a baseline, and PendingRecords subtracts it so that only records filed
  // during this test are counted.
  void SetUp() override {
    InstanceInBrowserTest::SetUp();
    pendingBefore_ = NSPlCorvelle::PendingEventCount();
  }

  // Raises one event on the instance's channel; OnEvent has run on the
  // library's thread when this returns.
  void Raise(int type, const std::string& param1, const std::string& param2) {
    // The helper's answer is checked to be 1 for the single event raised, so a raise that answers
    // otherwise fails at this call rather than at a later count.
    EXPECT_EQ(service_->RaiseEventAndFlush(type, param1, param2), 1);
  }

  // Records filed by this test and neither delivered nor freed.
  size_t PendingRecords() const { return NSPlCorvelle::PendingEventCount() - pendingBefore_; }

  // Taken after the base SetUp has run, so records filed while the base fixture was setting up are
  // not counted as this test's.
  size_t pendingBefore_ = 0;
};

// --- Delivery --------------------------------------------------------------------

TEST_F(EventsTest, EachTypeCallsTheObjectRegisteredForItWithTwoStrings) {
  // One function per event type, each registered under that type's entry in kCallbackProperties. A
  // call that lands on the wrong function shows up as a size other than one in the checks below.
  std::vector<ScriptFunction> callbacks;
  for (int type = 0; type < kEventTypes; ++type) {
    callbacks.push_back(browser().NewScriptFunction());
    ASSERT_TRUE(SetObject(kCallbackProperties[type], callbacks.back().object()));
  }
  for (int type = 0; type < kEventTypes; ++type) {
    Raise(type, "first " + std::to_string(type), "second " + std::to_string(type));
  }
  // Each raised event posts one async call. The 4 matches the four types, 0 to 3, that
  // OnEventPostsOnlyKnownTypesOfAnInstance finds posted, so a change to kEventTypes means a change
  // to this number too.
  EXPECT_EQ(browser().DrainAsyncCalls(), 4u);

  for (int type = 0; type < kEventTypes; ++type) {
    std::vector<ScriptCall> calls = callbacks[type].Calls();
    ASSERT_THAT(calls, SizeIs(1)) << type;
    EXPECT_THAT(calls[0].args, ElementsAre(Value::String("first " + std::to_string(type)),
                                           Value::String("second " + std::to_string(type))));
  }
  // Every invoke must carry this instance's handle. Object callbacks take no evaluate route, and
  // delivery leaves none of this test's records pending.
  for (const InvokeCall& call : browser().InvokeCalls()) EXPECT_EQ(call.npp, npp_);
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  EXPECT_EQ(PendingRecords(), 0u);
}

TEST_F(EventsTest, NameIsCalledThroughAnEvaluatedScript) {
  // A callback registered as text is not invoked directly. At delivery the plug-in builds a call
  // script from the name and the two texts as quoted literals, and evaluates it against the
  // instance's window object.
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  LogCapture log;
  Raise(2, "caption", "2013-04-01");
  EXPECT_EQ(browser().DrainAsyncCalls(), 1u);

  std::vector<EvaluateCall> evaluated = browser().EvaluateCalls();
  ASSERT_THAT(evaluated, SizeIs(1));
  EXPECT_EQ(evaluated[0].script, "onCaption(\"caption\",\"2013-04-01\");");
  EXPECT_EQ(evaluated[0].npp, npp_);
  EXPECT_EQ(evaluated[0].object, browser().WindowObject(npp_));
  EXPECT_THAT(browser().InvokeCalls(), IsEmpty());

  // The log bodies are matched verbatim, leading spaces and the run of '=' included, so editing a
  // log format breaks these checks. One group each shows that the route logged its input, its
  // script and the evaluate answer.
  EXPECT_THAT(log.GroupsWithBody(" Inside Corvelle_AsyncEvent_str  = onCaption, "
                                 "param1=caption, param2=2013-04-01"),
              SizeIs(1));
  EXPECT_THAT(log.GroupsWithBody("=======Value of script = onCaption(\"caption\",\"2013-04-01\");"),
              SizeIs(1));
  EXPECT_THAT(log.GroupsWithBody(" NPNFuncs.evaluate ret = 1"), SizeIs(1));
}

TEST_F(EventsTest, FailedEvaluationIsOnlyLogged) {
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onSync"));
  // With evaluate answering false, the plug-in still makes exactly one evaluate call and only
  // records the answer in the log.
  browser().SetEvaluateResult(false);
  LogCapture log;
  Raise(3, "a", "b");
  browser().DrainAsyncCalls();
  EXPECT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_THAT(log.GroupsWithBody(" NPNFuncs.evaluate ret = 0"), SizeIs(1));
}

TEST_F(EventsTest, ObjectIsPreferredToName) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  // The name is set first and the object second, under the same property. At delivery only the
  // object is called and no script is evaluated.
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  Raise(2, "a", "b");
  browser().DrainAsyncCalls();
  EXPECT_THAT(callback.Calls(), SizeIs(1));
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
}

TEST_F(EventsTest, EmptyTextsArriveAsEmptyStrings) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyNamedEntity", callback.object()));
  ASSERT_TRUE(SetText("OnNotifyInvalidNamedEntity", "onInvalid"));
  // Type 0 goes to the object under OnNotifyNamedEntity and type 1 to the name under
  // OnNotifyInvalidNamedEntity, so an empty pair is checked on each route: two empty strings as
  // arguments, and two empty literals in the script.
  Raise(0, "", "");
  Raise(1, "", "");
  browser().DrainAsyncCalls();
  ASSERT_THAT(callback.Calls(), SizeIs(1));
  EXPECT_THAT(callback.Calls()[0].args, ElementsAre(Value::String(""), Value::String("")));
  ASSERT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_EQ(browser().EvaluateCalls()[0].script, "onInvalid(\"\",\"\");");
}

// The record keeps C-string copies: a text ends at its first NUL byte, in
// both forms, and what follows never reaches the page.
TEST_F(EventsTest, TextsEndAtTheirFirstNulByte) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyNamedEntity", callback.object()));
  ASSERT_TRUE(SetText("OnNotifyInvalidNamedEntity", "onInvalid"));
  // The length 19 is given because the text holds a NUL: "kept" is 4 bytes, the NUL is 1, and the
  // quote-closing code after it is 14. A constructor from a plain char pointer would stop at the
  // NUL and test nothing.
  const std::string first("kept\0\");alert(1);//", 19);
  // 7 bytes, a leading NUL and then "hidden", so this text is empty once it is cut at its first
  // NUL.
  const std::string second("\0hidden", 7);
  Raise(0, first, second);
  Raise(1, first, second);
  browser().DrainAsyncCalls();
  ASSERT_THAT(callback.Calls(), SizeIs(1));
  // Only "kept" survives from the first text. The code after its NUL, which would close the quote
  // in a script, reaches neither route.
  EXPECT_THAT(callback.Calls()[0].args, ElementsAre(Value::String("kept"), Value::String("")));
  ASSERT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_EQ(browser().EvaluateCalls()[0].script, "onInvalid(\"kept\",\"\");");
}

TEST_F(EventsTest, TheCallbackRegisteredAtDeliveryIsUsed) {
  ScriptFunction before = browser().NewScriptFunction();
  ScriptFunction after = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", before.object()));
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onBefore"));
  // Type 2 takes the object route and type 3 the name route, so both routes are checked for a
  // lookup made at delivery rather than when the event was raised.
  Raise(2, "a", "b");
  Raise(3, "c", "d");
  // Replaced after the events were raised, before they are delivered.
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", after.object()));
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onAfter"));
  browser().DrainAsyncCalls();

  // The earlier registrations get nothing. The script uses the name set last, with the texts of
  // the type 3 event.
  EXPECT_THAT(before.Calls(), IsEmpty());
  EXPECT_THAT(after.Calls(), SizeIs(1));
  ASSERT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_EQ(browser().EvaluateCalls()[0].script, "onAfter(\"c\",\"d\");");
}

TEST_F(EventsTest, EventWithoutACallbackIsDroppedQuietly) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  LogCapture log;
  // Type 1 has no callback here; only type 2 does.
  Raise(1, "a", "b");
  // The async call is still posted and run. It finds no callback for type 1 and calls nothing, and
  // its record is freed all the same.
  EXPECT_EQ(browser().DrainAsyncCalls(), 1u);
  EXPECT_THAT(callback.Calls(), IsEmpty());
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  // Only OnEvent's own line.
  EXPECT_THAT(log.Groups(), SizeIs(1));
  EXPECT_EQ(PendingRecords(), 0u);
}

TEST_F(EventsTest, OnEventPostsOnlyKnownTypesOfAnInstance) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  struct Case {
    int type;
    bool posted;
  };
  // Types 0 to 3 are posted; -1, 4 and the int limits are not. Every answer is still true, and
  // every call writes one log line with its type and texts, unknown types included.
  const Case cases[] = {{-1, false}, {4, false}, {INT_MIN, false}, {INT_MAX, false},
                        {0, true},   {1, true},  {2, true},        {3, true}};
  for (const Case& c : cases) {
    LogCapture log;
    // Called directly, as the library's thread would, to see the answer.
    EXPECT_TRUE(Service()->OnEvent(c.type, "x", "y")) << c.type;
    EXPECT_EQ(browser().PendingAsyncCalls(), c.posted ? 1u : 0u) << c.type;
    EXPECT_THAT(log.GroupsWithBody("type : " + std::to_string(c.type) + ", param1 : x, param2 : y"),
                SizeIs(1));
    browser().DrainAsyncCalls();
  }
  // Of the four posted cases only type 2 has a callback, so it is called once. The other posted
  // types find no callback at delivery.
  EXPECT_THAT(callback.Calls(), SizeIs(1));
}

TEST_F(EventsTest, EventsBeforeTheInstanceHandleIsSetAreRefused) {
  // A service object that no instance has been given yet.
  std::string path = "/widgets/news";
  NSPlCorvelle::CPlCorvelle service(path.data());
  // Before the instance handle is set, a known type is answered false, nothing is posted and no
  // record is left pending.
  EXPECT_FALSE(service.OnEvent(2, "a", "b"));
  EXPECT_TRUE(service.OnEvent(4, "a", "b"));  // unknown types are ignored first
  EXPECT_EQ(browser().PendingAsyncCalls(), 0u);
  EXPECT_EQ(PendingRecords(), 0u);
}

TEST_F(EventsTest, EventsRaisedWhileTheInstanceIsCreatedAreDropped) {
  // The service answers "SetAppInfo" with an event, delivered before the
  // instance handle is set.
  RecordingBackend& backend = *service_;
  // The responder raises a type 2 event on the connection of the SetAppInfo call and flushes it,
  // so OnEvent runs while OpenInstance is still creating the instance. Every command gets the same
  // fixed answer text.
  service_->SetResponder([&backend](const RecordedCall& call) {
    if (call.command == "SetAppInfo") {
      backend.RaiseEventOn(call.connection, 2, "early", "event");
      qor::standin::FlushEvents();
    }
    return std::string("I0");
  });
  LogCapture log;
  NPP second = OpenInstance();
  ASSERT_NE(second, nullptr);
  // The event reached OnEvent and was logged, but nothing was posted for the instance being
  // created.
  EXPECT_THAT(log.GroupsWithBody("type : 2, param1 : early, param2 : event"), SizeIs(1));
  EXPECT_EQ(browser().PendingAsyncCalls(), 0u);
  // This second instance is not npp_, so the test destroys it itself.
  browser().DestroyInstance(second);
}

// --- Texts are data, never code ------------------------------------------------------

TEST_F(EventsTest, HostileTextsReachTheNamedFunctionUnchanged) {
  // Each case gives a text and, when some of its bytes are not valid UTF-8, the value the literal
  // must decode to: each such byte stands for the character of the same code. In "lead byte before
  // a backslash", E2 starts a three-byte sequence but a backslash follows, so E2 alone becomes
  // U+00E2, encoded C3 A2, and the backslash is kept.
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // the decoded value; the text itself when empty
  };
  const std::vector<Case> cases = {
      {"plain", "caption text", ""},
      {"double quotes", "say \"hi\"", ""},
      {"lone quote", "\"", ""},
      {"code after a quote", "\");alert(1);//", ""},
      {"backslashes", "C:\\path\\", ""},
      {"backslash at the end", "\\", ""},
      {"backslash before a quote", "\\\"", ""},
      {"line breaks", "line1\nline2\r\nline3", ""},
      {"tab and other controls", "\t\x01\x1F\x7F", ""},
      {"U+2028 and U+2029",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       ""},
      {"end of a script element", "</script><script>alert(1)</script>", ""},
      {"HTML comment", "<!-- x -->", ""},
      {"non-ASCII", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", ""},
      {"stray continuation byte",
       "a\x80"
       "b",
       "a\xC2\x80"
       "b"},
      {"lead byte before a quote", "\xC3\"", "\xC3\x83\""},
      {"lead byte before a backslash", "\xE2\\", "\xC3\xA2\\"},
      {"three-byte lead before quotes", "\xE2\"\"", "\xC3\xA2\"\""},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"truncated at the end", "x\xE2\x80", "x\xC3\xA2\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"0xFF", "\xFF", "\xC3\xBF"},
  };
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  // Each case is raised once, with its text first and a prefixed copy second, so both literals of
  // one script are checked.
  for (const Case& c : cases) Raise(2, c.text, "second:" + c.text);
  EXPECT_EQ(browser().DrainAsyncCalls(), cases.size());

  std::vector<EvaluateCall> evaluated = browser().EvaluateCalls();
  ASSERT_EQ(evaluated.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string expected = c.expected.empty() ? c.text : c.expected;
    const std::string& script = evaluated[i].script;
    // ParseCallScript reads the script back as a call of onCaption with two literals. A false
    // call.ok fails the case and shows its script.
    CallScript call = ParseCallScript(script, "onCaption");
    ASSERT_TRUE(call.ok) << c.what << ": " << call.error << " in " << script;
    EXPECT_EQ(call.text1, expected) << c.what;
    EXPECT_EQ(call.text2, "second:" + expected) << c.what;
    // Harmless inside an HTML page too.
    EXPECT_EQ(script.find('<'), std::string::npos) << c.what;
  }
}

TEST(ScriptLiteralTest, EveryOneAndTwoByteTextDecodesToItsValue) {
  // Valid UTF-8 is kept; each byte outside a valid sequence becomes the
  // character of the same code.
  auto expectedOf = [](unsigned char b1, unsigned char b2) {
    // Builds the decoded value expected for a text of b1 alone, or of b1 followed by b2 when b2 is
    // not zero.
    std::string expected;
    auto single = [&expected](unsigned char b) {
      // ASCII bytes stand for themselves. Any other byte taken alone is appended as the UTF-8 form
      // of the code point equal to the byte, so 0x80 gives C2 80.
      if (b < 0x80) {
        expected += static_cast<char>(b);
      } else {
        AppendUtf8(expected, b);
      }
    };
    // Only leads C2 to DF followed by a continuation byte 80 to BF form a valid two-byte text. C0
    // and C1 would be overlong and fall to the byte-by-byte case, as does any three- or four-byte
    // lead cut off after its second byte.
    if (b1 >= 0xC2 && b1 <= 0xDF && b2 >= 0x80 && b2 <= 0xBF) {
      expected += static_cast<char>(b1);
      expected += static_cast<char>(b2);
    } else {
      single(b1);
      if (b2 != 0) single(b2);
    }
    return expected;
  };
  // b1 starts at 1 because a text cut at a leading NUL would be empty, and b2 of 0 means a
  // one-byte text. That gives 255 times 256, or 65280 literals, each sent through LiteralOf and
  // then DecodeLiteral.
  for (int b1 = 1; b1 < 256; ++b1) {
    for (int b2 = 0; b2 < 256; ++b2) {
      std::string text(1, static_cast<char>(b1));
      if (b2 != 0) text += static_cast<char>(b2);
      const std::string literal = LiteralOf(text);
      Literal decoded = DecodeLiteral(literal, 0);
      ASSERT_TRUE(decoded.ok) << b1 << "," << b2 << ": " << decoded.error;
      // The decoder must consume the whole literal, so a literal with bytes after its closing
      // quote fails here.
      ASSERT_EQ(decoded.end, literal.size()) << b1 << "," << b2;
      ASSERT_EQ(decoded.text,
                expectedOf(static_cast<unsigned char>(b1), static_cast<unsigned char>(b2)))
          << b1 << "," << b2;
    }
  }
}

// The decoder that checks the literals must itself refuse every byte
// sequence that is not UTF-8, or it would let such bytes pass unseen.
TEST(ScriptLiteralTest, DecoderRefusesWhatIsNotUtf8) {
  const struct {
    const char* what;
    std::string bytes;
  } invalid[] = {
      {"lead byte FC", "\xFC\x80\x80\x80"},
      {"lead byte F8", "\xF8\x88\x80\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"lead byte FF", "\xFF"},
      {"overlong 2 bytes", "\xC0\x80"},
      {"overlong 3 bytes", "\xE0\x80\x80"},
      {"overlong 4 bytes", "\xF0\x80\x80\x80"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"continuation byte alone", "\x80"},
      {"cut sequence", "\xE2\x82"},
  };
  for (const auto& c : invalid) {
    // Each sequence is put between quotes, so the decoder meets it inside a literal and must
    // refuse it with an error naming invalid UTF-8.
    const Literal decoded = DecodeLiteral("\"" + c.bytes + "\"", 0);
    EXPECT_FALSE(decoded.ok) << c.what;
    EXPECT_NE(decoded.error.find("invalid UTF-8"), std::string::npos) << c.what << ": " << decoded.error;
  }
  // The boundaries the refusals must not touch: U+0080, U+07FF, U+0800, U+D7FF just below the
  // surrogates, U+FFFF, U+10000 and U+10FFFF. Each must decode to its own bytes.
  const std::string valid[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF",
                               "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
  for (const std::string& bytes : valid) {
    const Literal decoded = DecodeLiteral("\"" + bytes + "\"", 0);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.text, bytes);
  }
}

TEST(ScriptLiteralTest, ReadableEscapes) {
  EXPECT_EQ(LiteralOf(""), "\"\"");
  // Quote, backslash, line feed, carriage return and tab get their short escapes.
  EXPECT_EQ(LiteralOf("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
  EXPECT_EQ(LiteralOf("\x01<\x7F"), "\"\\u0001\\u003C\\u007F\"");
  EXPECT_EQ(LiteralOf("\xE2\x80\xA8\xE2\x80\xA9"), "\"\\u2028\\u2029\"");
  EXPECT_EQ(LiteralOf("\x80"), "\"\\u0080\"");
  EXPECT_EQ(LiteralOf("\xC3\xA9"), "\"\xC3\xA9\"");
}

// --- Teardown, re-entrancy -------------------------------------------------------------

class PendingAtDestructionTest : public EventsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PendingAtDestructionTest, PendingEventsAreNeitherDeliveredNorLeaked) {
  // The parameter chooses whether the fake browser drops the queued calls of a destroyed instance
  // or still runs them late. Either way the plug-in must neither deliver nor leak the records.
  const bool browserDrops = GetParam();
  browser().DropAsyncCallsOfDestroyedInstances(browserDrops);
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onSync"));

  constexpr size_t kEvents = 10000;
  for (size_t i = 0; i < kEvents; ++i) {
    // RaiseEvent does not flush, so all 10000 events, alternating between types 2 and 3, are
    // flushed at once below. They sit as queued calls with live records when the instance is
    // destroyed.
    service_->RaiseEvent(2 + static_cast<int>(i % 2), "text " + std::to_string(i), "x");
  }
  qor::standin::FlushEvents();
  ASSERT_EQ(browser().PendingAsyncCalls(), kEvents);
  EXPECT_EQ(PendingRecords(), kEvents);

  DestroyInstance();
  EXPECT_EQ(PendingRecords(), 0u);  // freed by the destruction, not by delivery

  if (browserDrops) {
    EXPECT_EQ(browser().DroppedAsyncCalls(), kEvents);
    EXPECT_EQ(browser().DrainAsyncCalls(), 0u);
  } else {
    EXPECT_EQ(browser().DrainAsyncCalls(), kEvents);  // late calls find nothing
  }
  EXPECT_THAT(callback.Calls(), IsEmpty());
  EXPECT_THAT(browser().InvokeCalls(), IsEmpty());
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  // A count of 1 is the test's own reference, so destruction released the plug-in's reference to
  // the callback.
  EXPECT_EQ(browser().RefCount(callback.object()), 1u);
}

// Names the two runs after the parameter, so a failure shows which browser behaviour was in force.
INSTANTIATE_TEST_SUITE_P(Browsers, PendingAtDestructionTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "BrowserDropsThem" : "BrowserRunsThemLate";
                         });

TEST_F(EventsTest, LateCallsOfADestroyedInstanceNeverReachANewOne) {
  ScriptFunction old = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", old.object()));
  // These 100 calls stay queued across the destruction. Dropping is not switched on here, so they
  // run late in the drain below.
  for (int i = 0; i < 100; ++i) service_->RaiseEvent(2, "old", std::to_string(i));
  qor::standin::FlushEvents();
  DestroyInstance();

  // A new instance, quite possibly with its objects at the old addresses.
  npp_ = OpenInstance();
  ASSERT_NE(npp_, nullptr);
  ScriptFunction current = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", current.object()));
  Raise(2, "new", "0");
  // 101 calls run: the 100 late ones of the destroyed instance, which reach neither callback, and
  // the new one.
  EXPECT_EQ(browser().DrainAsyncCalls(), 101u);

  EXPECT_THAT(old.Calls(), IsEmpty());
  ASSERT_THAT(current.Calls(), SizeIs(1));
  EXPECT_THAT(current.Calls()[0].args, ElementsAre(Value::String("new"), Value::String("0")));
}

TEST_F(EventsTest, CallbackThatDestroysTheInstance) {
  ScriptFunction callback = browser().NewScriptFunction();
  // The first delivery destroys the instance from inside the callback. The two calls still queued
  // then run against a destroyed instance and must deliver nothing: neither the type 3 script nor
  // the second type 2 call.
  callback.OnCall([this](const ScriptCall&) { DestroyInstance(); });
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onSync"));
  Raise(2, "a", "b");
  Raise(3, "c", "d");
  Raise(2, "e", "f");

  EXPECT_EQ(browser().DrainAsyncCalls(), 3u);
  EXPECT_THAT(callback.Calls(), SizeIs(1));
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  EXPECT_EQ(npp_, nullptr);
  EXPECT_EQ(PendingRecords(), 0u);
  // Only the test's reference is left, so the plug-in released the callback once, while being
  // destroyed inside it.
  EXPECT_EQ(browser().RefCount(callback.object()), 1u);
}

TEST_F(EventsTest, NamedFunctionThatDestroysTheInstance) {
  // Here the evaluate hook destroys the instance. The type 3 script runs once, the type 2 call
  // queued after it finds the instance gone, and the evaluate answer is still logged as 1.
  browser().OnEvaluate([this](const EvaluateCall&) { DestroyInstance(); });
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetText("OnNotifySyncComplete", "onSync"));
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  LogCapture log;
  Raise(3, "a", "b");
  Raise(2, "c", "d");

  EXPECT_EQ(browser().DrainAsyncCalls(), 2u);
  EXPECT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_THAT(callback.Calls(), IsEmpty());
  EXPECT_THAT(log.GroupsWithBody(" NPNFuncs.evaluate ret = 1"), SizeIs(1));
  EXPECT_EQ(PendingRecords(), 0u);
}

TEST_F(EventsTest, CallbackThatReRegistersDuringItsCall) {
  ScriptFunction first = browser().NewScriptFunction();
  ScriptFunction second = browser().NewScriptFunction();
  // During its own call, first replaces itself with second and also sets a name. The next event
  // goes to second, because the object is preferred to the name.
  first.OnCall([this, &second](const ScriptCall&) {
    SetObject("OnNotifyClosecaption", second.object());  // releases `first`
    SetText("OnNotifyClosecaption", "onCaption");
  });
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", first.object()));
  Raise(2, "a", "b");
  Raise(2, "c", "d");
  browser().DrainAsyncCalls();
  EXPECT_THAT(first.Calls(), SizeIs(1));
  EXPECT_THAT(second.Calls(), SizeIs(1));
  // first ends with only the test's reference, and second with the test's and the plug-in's. So a
  // callback that is replaced while it runs is released exactly once.
  EXPECT_EQ(browser().RefCount(first.object()), 1u);
  EXPECT_EQ(browser().RefCount(second.object()), 2u);
}

// --- Allocation failures -----------------------------------------------------------

// Makes the n-th record allocation (calloc or strdup) from now fail.
class FailingRecordAllocation {
 public:
  // Installs Calloc and Strdup as the library's record allocators and starts the countdown at n.
  explicit FailingRecordAllocation(int n) {
    countdown_ = n;
    NSPlCorvelle::SetRecordAllocators(&Calloc, &Strdup);
  }
  // Passes null hooks back when the object goes out of scope, so each loop pass below arms one
  // failure for its own OnEvent call.
  ~FailingRecordAllocation() { NSPlCorvelle::SetRecordAllocators(nullptr, nullptr); }

 private:
  // Each record allocation decrements the countdown, and the one that reaches zero fails. With n
  // of 2, the first call drops it to 1 and succeeds, the second drops it to 0 and fails, and later
  // ones go below zero and succeed.
  static bool Fails() { return --countdown_ == 0; }
  static void* Calloc(size_t count, size_t size) { return Fails() ? nullptr : calloc(count, size); }
  static char* Strdup(const char* text) { return Fails() ? nullptr : strdup(text); }
  static inline int countdown_ = 0;  // used on the test's thread only
};

TEST_F(EventsTest, EventWhoseRecordCannotBeMadeIsDropped) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  // 1: the record, 2: the first text, 3: the second text.
  for (int failing = 1; failing <= 3; ++failing) {
    FailingRecordAllocation failure(failing);
    // Whichever of the three allocations fails, OnEvent answers false, posts nothing and leaves no
    // record pending.
    EXPECT_FALSE(Service()->OnEvent(2, "a", "b")) << failing;
    EXPECT_EQ(browser().PendingAsyncCalls(), 0u) << failing;
    EXPECT_EQ(PendingRecords(), 0u) << failing;
  }
  // With the hooks gone, the same call succeeds and is delivered, so a failed attempt leaves
  // nothing that blocks the next one.
  EXPECT_TRUE(Service()->OnEvent(2, "a", "b"));
  browser().DrainAsyncCalls();
  EXPECT_THAT(callback.Calls(), SizeIs(1));
}

TEST_F(EventsTest, ArgumentsThatCannotBeCopiedDropTheCall) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  // The event is raised first and the failure armed after, so the record is made normally and only
  // browser allocations made at delivery are counted. Failing 1 and then 2 makes the first or the
  // second of those fail.
  for (uint64_t failing = 1; failing <= 2; ++failing) {
    LogCapture log;
    Raise(2, "a", "b");
    browser().FailNthAllocation(failing);
    browser().DrainAsyncCalls();
    EXPECT_THAT(callback.Calls(), IsEmpty()) << failing;
    EXPECT_THAT(log.GroupsWithBody("=======MEMORY ALLOCATION FAILED!!!"), SizeIs(1));
    // Either way the call is dropped with a logged failure and no browser block is left live, so
    // anything allocated before the failing allocation is freed.
    EXPECT_EQ(browser().LiveBlocks(), 0u);
  }
}

TEST_F(EventsTest, ScriptThatCannotBeAllocatedIsNotEvaluated) {
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  LogCapture log;
  Raise(2, "a", "b");
  // Armed after the raise, so the failure hits the first browser allocation at delivery. Nothing
  // is evaluated, and the record is still freed.
  browser().FailNthAllocation(1);
  browser().DrainAsyncCalls();
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  EXPECT_THAT(log.GroupsWithBody("=======MEMORY ALLOCATION FAILED!!!"), SizeIs(1));
  EXPECT_EQ(PendingRecords(), 0u);
}

TEST_F(EventsTest, NoWindowObjectMeansNoEvaluation) {
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  // Without a window object there is nothing to evaluate against. The plug-in logs evaluate ret =
  // 0, as it does for a failed evaluation.
  browser().SetWindowObjectAvailable(false);
  LogCapture log;
  Raise(2, "a", "b");
  browser().DrainAsyncCalls();
  EXPECT_THAT(browser().EvaluateCalls(), IsEmpty());
  EXPECT_THAT(log.GroupsWithBody(" NPNFuncs.evaluate ret = 0"), SizeIs(1));
}

}  // namespace
}  // namespace corvelle::test
