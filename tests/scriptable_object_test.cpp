// The NPObject class framework: trampolines, class tables, allocation and
// the constructable object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/EntryPoints.h"
#include "script/ScriptablePluginObjectBase.h"
#include "support/fake_browser.h"

namespace {

using corvelle::test::BrowserTest;
using corvelle::test::FakeBrowser;
using corvelle::test::ObjectRef;
using corvelle::test::ScopedVariant;
using ::testing::ElementsAre;

// Records which virtual each trampoline reached; can throw to test the firewall.
class ProbeObject : public ScriptablePluginObjectBase {
 public:
  // The base constructor stores the instance handle; EveryTrampolineReachesItsVirtual checks that
  // it arrives unchanged as m_NPP.
  explicit ProbeObject(NPP npp) : ScriptablePluginObjectBase(npp) {}
  // A static counter, so DeallocateDestroysThroughTheVirtualDestructor can see that freeing
  // through the browser ran this derived destructor and not just the base one.
  ~ProbeObject() override { ++destroyed; }

  void Invalidate() override { Note("Invalidate"); }
  bool HasMethod(NPIdentifier) override { return Note("HasMethod"); }
  bool Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*) override {
    return Note("Invoke");
  }
  bool InvokeDefault(const NPVariant*, uint32_t, NPVariant*) override {
    return Note("InvokeDefault");
  }
  bool HasProperty(NPIdentifier) override { return Note("HasProperty"); }
  bool GetProperty(NPIdentifier, NPVariant*) override { return Note("GetProperty"); }
  bool SetProperty(NPIdentifier, const NPVariant*) override { return Note("SetProperty"); }
  bool RemoveProperty(NPIdentifier) override { return Note("RemoveProperty"); }
  bool Enumerate(NPIdentifier**, uint32_t*) override { return Note("Enumerate"); }
  bool Construct(const NPVariant*, uint32_t, NPVariant*) override { return Note("Construct"); }

  // Every override funnels through here. The name is recorded before any throw, so a throwing
  // probe still leaves its trace. The answer true lets a test tell a reached virtual from the
  // false that a trampoline gives on its own.
  bool Note(const char* name) {
    calls.push_back(name);
    if (throwing) throw std::runtime_error(name);
    return true;
  }

  std::vector<std::string> calls;
  // Set by ExceptionsStopAtTheTrampoline; each trampoline must catch the runtime_error and answer
  // false instead.
  bool throwing = false;
  static int destroyed;
};
int ProbeObject::destroyed = 0;

// Allocation hook for ProbeClass; it ignores the NPClass argument, and the object it makes is
// freed by the base's _Deallocate.
NPObject* AllocateProbe(NPP npp, NPClass*) {
  return new ProbeObject(npp);
}

// Pairs the probe allocator with the base's static trampolines. The CTOR version constant declares
// that the table includes the construct entry.
NPClass ProbeClass = {NP_CLASS_STRUCT_VERSION_CTOR,
                      AllocateProbe,
                      ScriptablePluginObjectBase::_Deallocate,
                      ScriptablePluginObjectBase::_Invalidate,
                      ScriptablePluginObjectBase::_HasMethod,
                      ScriptablePluginObjectBase::_Invoke,
                      ScriptablePluginObjectBase::_InvokeDefault,
                      ScriptablePluginObjectBase::_HasProperty,
                      ScriptablePluginObjectBase::_GetProperty,
                      ScriptablePluginObjectBase::_SetProperty,
                      ScriptablePluginObjectBase::_RemoveProperty,
                      ScriptablePluginObjectBase::_Enumerate,
                      ScriptablePluginObjectBase::_Construct};

class ScriptableObjectTest : public BrowserTest {
 protected:
  void SetUp() override {
    // NP_Initialize receives the fake browser's function table, which the plug-in's objects then
    // use; AttachInstance supplies the instance handle that each test's objects belong to.
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    npp_ = browser().AttachInstance();
  }
  void TearDown() override {
    // The instance is marked destroyed before the base teardown runs.
    browser().MarkDestroyed(npp_);
    BrowserTest::TearDown();
  }

  // Calls every NPClass entry but allocate/deallocate; returns the answers.
  static std::vector<bool> CallAll(NPObject* object) {
    NPClass* c = object->_class;
    // Any identifier does; the probe ignores its arguments.
    NPIdentifier id = FakeBrowser::StringId("anything");
    NPVariant result = corvelle::test::VoidVariant();
    NPVariant value = corvelle::test::IntVariant(1);
    NPIdentifier* ids = nullptr;
    uint32_t count = 0;
    // invalidate returns nothing, so it runs first, outside the answer list. A braced list is
    // evaluated left to right, so the nine calls run in NPClass order, which is the order
    // probe->calls is checked against.
    c->invalidate(object);
    return {c->hasMethod(object, id),
            c->invoke(object, id, &value, 1, &result),
            c->invokeDefault(object, &value, 1, &result),
            c->hasProperty(object, id),
            c->getProperty(object, id, &result),
            c->setProperty(object, id, &value),
            c->removeProperty(object, id),
            c->enumerate(object, &ids, &count),
            c->construct(object, &value, 1, &result)};
  }

  NPP npp_ = nullptr;
};

TEST_F(ScriptableObjectTest, EveryTrampolineReachesItsVirtual) {
  // Adopt takes over the reference CreateObject returned, so ObjectRef releases it exactly once.
  ObjectRef object = ObjectRef::Adopt(browser().CreateObject(npp_, &ProbeClass));
  auto* probe = static_cast<ProbeObject*>(object.get());
  EXPECT_EQ(probe->m_NPP, npp_);
  EXPECT_THAT(CallAll(object.get()), ::testing::Each(true));
  EXPECT_THAT(probe->calls, ElementsAre("Invalidate", "HasMethod", "Invoke", "InvokeDefault",
                                        "HasProperty", "GetProperty", "SetProperty",
                                        "RemoveProperty", "Enumerate", "Construct"));
}

TEST_F(ScriptableObjectTest, ExceptionsStopAtTheTrampoline) {
  ObjectRef object = ObjectRef::Adopt(browser().CreateObject(npp_, &ProbeClass));
  static_cast<ProbeObject*>(object.get())->throwing = true;
  // All nine answers are false: no exception thrown in Note escapes through the C entry points.
  EXPECT_THAT(CallAll(object.get()), ::testing::Each(false));
}

TEST_F(ScriptableObjectTest, DeallocateDestroysThroughTheVirtualDestructor) {
  ProbeObject::destroyed = 0;
  NPObject* object = browser().CreateObject(npp_, &ProbeClass);
  // Releasing the only reference makes the browser call _Deallocate, which must delete through the
  // virtual destructor.
  browser().ReleaseObject(object);
  EXPECT_EQ(ProbeObject::destroyed, 1);
  ScriptablePluginObjectBase::_Deallocate(nullptr);  // does nothing
}

TEST_F(ScriptableObjectTest, BaseBehaviourAnswersFalseAndWritesNothing) {
  for (NPClass* cls : {&ScriptablePluginObjectClass, &ConstructablePluginObjectClass}) {
    ObjectRef object = ObjectRef::Adopt(browser().CreateObject(npp_, cls));
    NPClass* c = object.get()->_class;
    NPIdentifier id = FakeBrowser::StringId("nothing");
    // The result is prefilled with int 42, and ids and count are given sentinels, so that any
    // write by an entry that refuses shows up.
    NPVariant result = corvelle::test::IntVariant(42);
    NPIdentifier* ids = reinterpret_cast<NPIdentifier*>(0x1);
    uint32_t count = 7;
    EXPECT_FALSE(c->removeProperty(object.get(), id));
    EXPECT_FALSE(c->enumerate(object.get(), &ids, &count));
    EXPECT_EQ(ids, reinterpret_cast<NPIdentifier*>(0x1));
    EXPECT_EQ(count, 7u);
    // The plain scriptable class refuses only construct; the constructable class refuses every
    // other scripting entry, and none of them touches result.
    if (cls == &ScriptablePluginObjectClass) {
      EXPECT_FALSE(c->construct(object.get(), nullptr, 0, &result));
      EXPECT_EQ(result.type, NPVariantType_Int32);
    } else {
      EXPECT_FALSE(c->hasMethod(object.get(), id));
      EXPECT_FALSE(c->invoke(object.get(), id, nullptr, 0, &result));
      EXPECT_FALSE(c->invokeDefault(object.get(), nullptr, 0, &result));
      EXPECT_FALSE(c->hasProperty(object.get(), id));
      EXPECT_FALSE(c->getProperty(object.get(), id, &result));
      EXPECT_FALSE(c->setProperty(object.get(), id, &result));
      EXPECT_EQ(result.type, NPVariantType_Int32);
      EXPECT_EQ(result.value.intValue, 42);
    }
  }
}

// Through the browser's NPN_Construct, which honours the class tables'
// version: only the constructable class constructs.
TEST_F(ScriptableObjectTest, BrowserConstructsOnlyThroughTheConstructableClass) {
  // The call goes through the browser's function table rather than the class entry, so the
  // browser's own check of the table version decides whether construct is reached.
  NPNetscapeFuncs* funcs = browser().BrowserFuncs();
  for (NPClass* cls : {&ScriptablePluginObjectClass, &ConstructablePluginObjectClass}) {
    const bool constructable = cls == &ConstructablePluginObjectClass;
    SCOPED_TRACE(constructable ? "constructable" : "scriptable");
    ObjectRef object = ObjectRef::Adopt(funcs->createobject(npp_, cls));
    ASSERT_TRUE(object);
    EXPECT_EQ(object.get()->_class, cls);
    ScopedVariant result;
    // ScopedVariant starts out void. The scriptable class answers false and leaves it void; the
    // constructable class answers true with an object.
    EXPECT_EQ(funcs->construct(npp_, object.get(), nullptr, 0, result.get()), constructable);
    EXPECT_EQ(result->type, constructable ? NPVariantType_Object : NPVariantType_Void);
  }
}

TEST_F(ScriptableObjectTest, ConstructMakesAnotherConstructableObjectOfTheSameInstance) {
  ObjectRef factory =
      ObjectRef::Adopt(browser().CreateObject(npp_, &ConstructablePluginObjectClass));
  ScopedVariant result;
  ASSERT_TRUE(factory.get()->_class->construct(factory.get(), nullptr, 0, result.get()));
  ASSERT_EQ(result->type, NPVariantType_Object);
  NPObject* made = result->value.objectValue;
  EXPECT_NE(made, factory.get());
  EXPECT_EQ(made->_class, &ConstructablePluginObjectClass);
  // The new object holds one reference, and the result variant holds it.
  EXPECT_EQ(browser().RefCount(made), 1u);
  EXPECT_EQ(static_cast<ScriptablePluginObjectBase*>(made)->m_NPP, npp_);

  // When creation fails, construct must answer false and leave the variant alone; 5 stays 5.
  // Failure is switched off again afterward.
  browser().FailObjectCreation(true);
  NPVariant untouched = corvelle::test::IntVariant(5);
  EXPECT_FALSE(factory.get()->_class->construct(factory.get(), nullptr, 0, &untouched));
  EXPECT_EQ(untouched.value.intValue, 5);
  browser().FailObjectCreation(false);
}

}  // namespace
