// The scriptable object's property side: the four callback properties that
// hold a function object and/or a function name per event type, and the
// answers to HasMethod, HasProperty and InvokeDefault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance_fixture.h"
#include "script/ScriptablePluginObjectBase.h"
#include "support/log_capture.h"

namespace corvelle::test {
namespace {

// Fixture that reads the service's stored registration for each event type directly, so a test can
// check where a property write landed without going back through getProperty.
class PropertiesTest : public InstanceInBrowserTest {
 protected:
  // Casts a plain index into the service's event type; these tests treat OnNotifyNamedEntity as
  // index 0, OnNotifyClosecaption as 2 and OnNotifySyncComplete as 3.
  NPObject* RegisteredObject(int type) {
    return Service()->CallbackObject(static_cast<NSPlCorvelle::EventType>(type));
  }
  // Returns the stored pointer itself rather than a copy; nullptr means no name is registered,
  // which the tests keep apart from an empty name.
  const char* RegisteredName(int type) {
    return Service()->CallbackName(static_cast<NSPlCorvelle::EventType>(type));
  }
};

// On a fresh instance every callback property is known: the read succeeds and yields Void, unlike
// an unknown name, whose read fails.
TEST_F(PropertiesTest, NothingIsRegisteredAtFirst) {
  for (const char* property : kCallbackProperties) {
    ScopedVariant result;
    *result.get() = IntVariant(7);  // the read must overwrite it
    EXPECT_TRUE(Get(property, result)) << property;
    EXPECT_EQ(result.value(), Value::Void()) << property;
  }
}

// Each property gets both an object and a name before any slot is checked, so a property that
// wrote into another type's slot would overwrite an earlier entry and fail the second loop.
TEST_F(PropertiesTest, EachPropertyStoresInTheSlotOfItsEventType) {
  std::vector<ScriptFunction> callbacks;
  for (int type = 0; type < kEventTypes; ++type) {
    // Each ScriptFunction holds one reference of its own, so a count of 1 after destruction means
    // the service released every reference it took.
    callbacks.push_back(browser().NewScriptFunction());
    ASSERT_TRUE(SetObject(kCallbackProperties[type], callbacks.back().object()));
    ASSERT_TRUE(SetText(kCallbackProperties[type], "handler" + std::to_string(type)));
  }
  for (int type = 0; type < kEventTypes; ++type) {
    EXPECT_EQ(RegisteredObject(type), callbacks[type].object()) << type;
    EXPECT_STREQ(RegisteredName(type), ("handler" + std::to_string(type)).c_str());
  }
  // Destruction releases every registration.
  DestroyInstance();
  for (const ScriptFunction& callback : callbacks) {
    EXPECT_EQ(browser().RefCount(callback.object()), 1u);
  }
  // LiveBlocks counts browser allocations still outstanding; zero shows that the copy of every
  // stored name was freed as well.
  EXPECT_EQ(browser().LiveBlocks(), 0u);
}

// Reading an object property hands the reader a reference of its own: the count goes from 2 to 3
// while the ScopedVariant lives and back to 2 when the block releases it.
TEST_F(PropertiesTest, ObjectIsReadBackWithAReferenceForTheReader) {
  ScriptFunction callback = browser().NewScriptFunction();
  EXPECT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  EXPECT_EQ(browser().RefCount(callback.object()), 2u);  // ours and the service's

  {
    ScopedVariant result;
    EXPECT_TRUE(Get("OnNotifyClosecaption", result));
    EXPECT_EQ(result.value(), Value::Object(callback.object()));
    EXPECT_EQ(browser().RefCount(callback.object()), 3u);
  }
  EXPECT_EQ(browser().RefCount(callback.object()), 2u);

  // After destruction only the test's own reference remains, so the service's registration
  // reference was released.
  DestroyInstance();
  EXPECT_EQ(browser().RefCount(callback.object()), 1u);
}

// Storing the object that is already registered must not retain it again, so the count stays at 2
// (the test's and the service's).
TEST_F(PropertiesTest, SameObjectTwiceKeepsOneReference) {
  ScriptFunction callback = browser().NewScriptFunction();
  EXPECT_TRUE(SetObject("OnNotifySyncComplete", callback.object()));
  EXPECT_TRUE(SetObject("OnNotifySyncComplete", callback.object()));
  EXPECT_EQ(browser().RefCount(callback.object()), 2u);
  EXPECT_EQ(RegisteredObject(3), callback.object());
}

// Replacing an object releases the previous one: first drops to the test's single reference while
// second holds two.
TEST_F(PropertiesTest, NewObjectReplacesAndReleasesTheOld) {
  ScriptFunction first = browser().NewScriptFunction();
  ScriptFunction second = browser().NewScriptFunction();
  EXPECT_TRUE(SetObject("OnNotifyNamedEntity", first.object()));
  EXPECT_TRUE(SetObject("OnNotifyNamedEntity", second.object()));
  EXPECT_EQ(browser().RefCount(first.object()), 1u);
  EXPECT_EQ(browser().RefCount(second.object()), 2u);
  ScopedVariant result;
  EXPECT_TRUE(Get("OnNotifyNamedEntity", result));
  EXPECT_EQ(result.value(), Value::Object(second.object()));
}

// The stored name lives in a browser allocation, and a read returns a different allocation, so the
// reader can free its copy without touching the stored one.
TEST_F(PropertiesTest, TextIsReadBackAsASeparateCopyAndReplacementFreesTheOld) {
  EXPECT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  const char* stored = RegisteredName(2);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(browser().IsLiveBlock(stored));
  EXPECT_EQ(browser().LiveBlocks(), 1u);

  {
    ScopedVariant result;
    EXPECT_TRUE(Get("OnNotifyClosecaption", result));
    EXPECT_EQ(result.value(), Value::String("onCaption"));
    // Comparing pointers rather than text shows the result is a fresh copy and not the stored
    // buffer.
    EXPECT_NE(result->value.stringValue.UTF8Characters, stored);
    EXPECT_TRUE(browser().IsLiveBlock(result->value.stringValue.UTF8Characters));
  }

  // The old copy is freed: still one block.
  EXPECT_TRUE(SetText("OnNotifyClosecaption", "onOtherCaption"));
  EXPECT_STREQ(RegisteredName(2), "onOtherCaption");
  // The read's copy was freed when its block ended, so one live block means the first stored name
  // was freed when it was replaced; a leak would show 2.
  EXPECT_EQ(browser().LiveBlocks(), 1u);
}

TEST_F(PropertiesTest, TextIsCopiedByteExactByItsLength) {
  // Only UTF8Length bytes count: the text after them is not part of the name.
  const std::string text = "caption\xE2\x80\xA8\xC3\xA9";
  // Bytes past the declared length make a copy that searched for a terminator visible as a
  // trailing suffix in the read-back name.
  const std::string longer = text + "TRAILING";
  NPVariant value = BorrowedStringVariant(longer);
  // The length is cut to text.size(), so the characters are not terminated at that point and the
  // service has to copy by UTF8Length.
  value.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  EXPECT_TRUE(Set("OnNotifyClosecaption", value));
  ScopedVariant result;
  EXPECT_TRUE(Get("OnNotifyClosecaption", result));
  EXPECT_EQ(result.value(), Value::String(text));
}

// An empty string still registers: the stored pointer is non-null and reads back as an empty
// string rather than Void.
TEST_F(PropertiesTest, EmptyTextIsARegisteredName) {
  EXPECT_TRUE(SetText("OnNotifyNamedEntity", ""));
  ASSERT_NE(RegisteredName(0), nullptr);
  EXPECT_STREQ(RegisteredName(0), "");
  ScopedVariant result;
  EXPECT_TRUE(Get("OnNotifyNamedEntity", result));
  EXPECT_EQ(result.value(), Value::String(""));
}

// With both kinds stored, a read returns the name, and the unchanged count of 2 shows no object
// reference was handed out.
TEST_F(PropertiesTest, BothKindsLiveSideBySideAndTheNameIsRead) {
  ScriptFunction callback = browser().NewScriptFunction();
  EXPECT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  EXPECT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  EXPECT_EQ(RegisteredObject(2), callback.object());
  EXPECT_STREQ(RegisteredName(2), "onCaption");

  ScopedVariant result;
  EXPECT_TRUE(Get("OnNotifyClosecaption", result));
  EXPECT_EQ(result.value(), Value::String("onCaption"));
  EXPECT_EQ(browser().RefCount(callback.object()), 2u);  // no reference handed out
}

// Non-text, non-object values, a null object pointer among them, report success yet leave both
// slots as they were; comparing the name pointer, not its text, shows it was not recopied.
TEST_F(PropertiesTest, ValuesThatAreNeitherTextNorObjectChangeNothing) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  const char* name = RegisteredName(2);

  const NPVariant values[] = {VoidVariant(),      NullVariant(),         BoolVariant(true),
                              BoolVariant(false), IntVariant(0),         IntVariant(-5),
                              DoubleVariant(2.5), ObjectVariant(nullptr)};
  for (const NPVariant& value : values) {
    EXPECT_TRUE(Set("OnNotifyClosecaption", value)) << testing::PrintToString(ValueOf(value));
    EXPECT_EQ(RegisteredObject(2), callback.object());
    EXPECT_EQ(RegisteredName(2), name);
  }
  EXPECT_EQ(browser().RefCount(callback.object()), 2u);
}

// Unknown names, including a lowercase variant and a method name, are never stored: the object
// write fails, the text write reports success, the read fails with result left Void, and
// hasProperty denies the name.
TEST_F(PropertiesTest, OtherNamesStoreNothing) {
  ScriptFunction callback = browser().NewScriptFunction();
  for (const char* name : {"onNotifyClosecaption", "Foo", "StartCorvelle", ""}) {
    EXPECT_FALSE(SetObject(name, callback.object())) << name;
    EXPECT_TRUE(SetText(name, "handler")) << name;
    ScopedVariant result;
    EXPECT_FALSE(Get(name, result)) << name;
    EXPECT_EQ(result.value(), Value::Void());
    NPObject* object = scriptable_.get();
    EXPECT_FALSE(object->_class->hasProperty(object, FakeBrowser::StringId(name))) << name;
  }
  for (int type = 0; type < kEventTypes; ++type) {
    EXPECT_EQ(RegisteredObject(type), nullptr);
    EXPECT_EQ(RegisteredName(type), nullptr);
  }
  // A count of 1 and zero live blocks confirm that none of these attempts kept a reference or a
  // copy.
  EXPECT_EQ(browser().RefCount(callback.object()), 1u);
  EXPECT_EQ(browser().LiveBlocks(), 0u);
}

// Each setProperty call writes one log group with body "SetProperty", whether or not the name is
// known and whatever kind of value it carries: three calls, three groups.
TEST_F(PropertiesTest, EveryAssignmentIsLogged) {
  LogCapture log;
  ScriptFunction callback = browser().NewScriptFunction();
  SetObject("OnNotifyClosecaption", callback.object());
  SetText("Foo", "x");
  Set("OnNotifyClosecaption", NullVariant());
  EXPECT_EQ(log.GroupsWithBody("SetProperty").size(), 3u);
}

// Method and property names never overlap: each script method is a method only, each callback
// property a property only, and names outside both sets (a case variant, a prefix, "toString",
// empty) are neither.
TEST_F(PropertiesTest, MethodsAndPropertiesAreToldApart) {
  NPObject* object = scriptable_.get();
  auto hasMethod = [&](const char* name) {
    return object->_class->hasMethod(object, FakeBrowser::StringId(name));
  };
  auto hasProperty = [&](const char* name) {
    return object->_class->hasProperty(object, FakeBrowser::StringId(name));
  };
  for (const MethodContract& method : ScriptMethods()) {
    EXPECT_TRUE(hasMethod(method.name)) << method.name;
    EXPECT_FALSE(hasProperty(method.name)) << method.name;
  }
  for (const char* name : kCallbackProperties) {
    EXPECT_FALSE(hasMethod(name)) << name;
    EXPECT_TRUE(hasProperty(name)) << name;
  }
  for (const char* name : {"startCorvelle", "OnNotify", "toString", ""}) {
    EXPECT_FALSE(hasMethod(name)) << name;
    EXPECT_FALSE(hasProperty(name)) << name;
  }
  // Integer identifiers are answered false by both queries.
  EXPECT_FALSE(object->_class->hasMethod(object, FakeBrowser::IntId(0)));
  EXPECT_FALSE(object->_class->hasProperty(object, FakeBrowser::IntId(2)));
}

// invokeDefault reports success for any arguments, including a null array with a count of 0, and
// never writes the result: the 42 placed beforehand survives both calls.
TEST_F(PropertiesTest, CallingTheObjectItselfAnswersTrueAndLeavesTheResult) {
  NPObject* object = scriptable_.get();
  NPVariant args[] = {IntVariant(1), BorrowedStringVariant("x")};
  NPVariant result = IntVariant(42);
  EXPECT_TRUE(object->_class->invokeDefault(object, args, 2, &result));
  EXPECT_EQ(ValueOf(result), Value::Int(42));
  EXPECT_TRUE(object->_class->invokeDefault(object, nullptr, 0, &result));
  EXPECT_EQ(ValueOf(result), Value::Int(42));
}

// --- Failures ------------------------------------------------------------------

TEST_F(PropertiesTest, WithoutAServiceObjectNothingIsReadOrWritten) {
  // An object whose instance carries no CPlugin.
  NPP bare = browser().AttachInstance();
  ObjectRef object = ObjectRef::Adopt(browser().CreateObject(bare, &ScriptablePluginObjectClass));
  ASSERT_TRUE(object);
  ScriptFunction callback = browser().NewScriptFunction();
  LogCapture log;

  // Prefilling 42 shows whether getProperty wrote anything on its failing path.
  NPVariant result = IntVariant(42);
  NPClass* cls = object.get()->_class;
  EXPECT_FALSE(
      cls->getProperty(object.get(), FakeBrowser::StringId("OnNotifyClosecaption"), &result));
  EXPECT_EQ(ValueOf(result), Value::Int(42));  // untouched
  NPVariant function = ObjectVariant(callback.object());
  EXPECT_FALSE(
      cls->setProperty(object.get(), FakeBrowser::StringId("OnNotifyClosecaption"), &function));
  // The count stays at 1 because the failed write retained nothing.
  EXPECT_EQ(browser().RefCount(callback.object()), 1u);
  // The log entry is written even though this write fails for lack of a service object.
  EXPECT_EQ(log.GroupsWithBody("SetProperty").size(), 1u);
  browser().MarkDestroyed(bare);
}

// FailNthAllocation(1) makes the first allocation after the call fail, so the new name cannot be
// copied; the write then reports false, the old name is freed anyway (zero live blocks) and the
// slot is left empty.
TEST_F(PropertiesTest, TextWhoseCopyFailsLeavesTheSlotEmpty) {
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  browser().FailNthAllocation(1);
  EXPECT_FALSE(SetText("OnNotifyClosecaption", "onOtherCaption"));
  EXPECT_EQ(RegisteredName(2), nullptr);
  EXPECT_EQ(browser().LiveBlocks(), 0u);

  ScopedVariant result;
  EXPECT_TRUE(Get("OnNotifyClosecaption", result));
  EXPECT_EQ(result.value(), Value::Void());

  // The next assignment works again.
  EXPECT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  EXPECT_STREQ(RegisteredName(2), "onCaption");
}

// When copying the name for the reader fails, Get still returns true: with only a name stored the
// result is Void, and once an object is stored too the read falls back to it and hands out a
// reference (count 3).
TEST_F(PropertiesTest, ReadWhoseCopyFailsFallsBackToTheObjectOrNothing) {
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  {
    browser().FailNthAllocation(1);
    ScopedVariant result;
    EXPECT_TRUE(Get("OnNotifyClosecaption", result));
    EXPECT_EQ(result.value(), Value::Void());
  }
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  {
    browser().FailNthAllocation(1);
    ScopedVariant result;
    EXPECT_TRUE(Get("OnNotifyClosecaption", result));
    EXPECT_EQ(result.value(), Value::Object(callback.object()));
    EXPECT_EQ(browser().RefCount(callback.object()), 3u);
  }
  // The failed copies on the read side leave the stored name untouched.
  EXPECT_STREQ(RegisteredName(2), "onCaption");
}

}  // namespace
}  // namespace corvelle::test
