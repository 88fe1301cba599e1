// Loads the built plug-in library with dlopen, as a browser does, and drives
// it through its exported entry points and the fake browser.  Nothing of the
// plug-in is linked into this program: what is tested is the shipped library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_browser.h"
#include "support/log_capture.h"
#include "support/plugin_library.h"
#include "support/recording_backend.h"

#ifndef CORVELLE_PLUGIN_PATH
#error "CORVELLE_PLUGIN_PATH must name the built plug-in library"
#endif

namespace corvelle::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const PluginLibrary& ThePlugin() {
  static const PluginLibrary library = PluginLibrary::Load(CORVELLE_PLUGIN_PATH);
  return library;
}

class LoaderTest : public BrowserTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.error.empty()) << CORVELLE_PLUGIN_PATH << ":" << plugin_.error;
  }

  NPNetscapeFuncs& npn() { return *browser().BrowserFuncs(); }

  const PluginLibrary& plugin_ = ThePlugin();
  LogCapture log_;  // also keeps the log off stderr
  // Outlives TearDown, which destroys any instance a failed test left open.
  ScopedRecordingBackend service_;
};

// Size of the plug-in table as this build lays it out: 19 slots after the
// 16-bit size and version (160 bytes on 64-bit, 80 on 32-bit).
constexpr size_t kPluginTableSize =
    offsetof(NPPluginFuncs, getsiteswithdata) + sizeof(NPP_GetSitesWithDataPtr);
constexpr size_t kBrowserTableSize =
    offsetof(NPNetscapeFuncs, convertpoint) + sizeof(NPN_ConvertPointPtr);

// First in this file: in a run of the whole program it comes before any
// NP_Initialize, as in a browser.
TEST_F(LoaderTest, ModuleAnswersBeforeInitialize) {
  EXPECT_STREQ(plugin_.getMIMEDescription(), "application/corvelle:*.swf11:Corvelle_plug-in");

  struct Case {
    NPPVariable variable;
    NPError result;
    const char* text;  // for the string answers
  };
  const Case cases[] = {
      {NPPVpluginNameString, NPERR_NO_ERROR, "Corvelle"},
      {NPPVpluginDescriptionString, NPERR_NO_ERROR, "OXA_Corvelle_Plugin"},
      {NPPVpluginWindowBool, NPERR_GENERIC_ERROR, nullptr},
      {NPPVpluginScriptableNPObject, NPERR_GENERIC_ERROR, nullptr},  // no instance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    const char* sentinel = "untouched";
    const char* text = sentinel;
    EXPECT_EQ(plugin_.getValue(nullptr, c.variable, &text), c.result);
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text, sentinel);
    }
  }
  NPBool needsXEmbed = false;
  EXPECT_EQ(plugin_.getValue(nullptr, NPPVpluginNeedsXEmbed, &needsXEmbed), NPERR_NO_ERROR);
  EXPECT_TRUE(needsXEmbed);

  // No browser function may be used before NP_Initialize.
  EXPECT_EQ(browser().Allocations(), 0u);
  EXPECT_THAT(browser().GetValueCalls(), IsEmpty());
}

TEST_F(LoaderTest, InitializeChecksTheBrowserTable) {
  struct Case {
    const char* name;
    uint16_t size;
    uint16_t version;
    NPError result;
  };
  // 212 bytes on the 32-bit device, 424 on a 64-bit build.
  ASSERT_EQ(kBrowserTableSize, sizeof(void*) == 4 ? 212u : 424u);
  const uint16_t minor = NP_VERSION_MINOR;
  const Case cases[] = {
      {"one byte short", kBrowserTableSize - 1, minor, NPERR_INVALID_FUNCTABLE_ERROR},
      {"exactly the built table", kBrowserTableSize, minor, NPERR_NO_ERROR},
      {"major version 1", sizeof(NPNetscapeFuncs), 0x0100, NPERR_INCOMPATIBLE_VERSION_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(browser().Initialize(plugin_.initialize, browser().BrowserFuncs(c.size, c.version)),
              c.result);
    if (c.result != NPERR_NO_ERROR) {
      EXPECT_EQ(browser().PluginFuncs().newp, nullptr) << "refused, yet the table was filled";
    }
  }
  NPPluginFuncs untouched{};
  untouched.size = 0x1234;
  EXPECT_EQ(plugin_.initialize(nullptr, &untouched), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(untouched.size, 0x1234);
  EXPECT_EQ(untouched.newp, nullptr);
}

NPError OfferedSetValue(NPP, NPNVariable, void*) {
  return NPERR_GENERIC_ERROR;
}

TEST_F(LoaderTest, InstanceLifecycleThroughTheExportedEntryPoints) {
  RecordingBackend& service = *service_;
  service.SetAnswer("StartCorvelle", "I0");
  browser().SetHostValue(4000, "app-id");
  browser().SetHostValue(4001, "/widgets/corvelle-demo");
  browser().SetHostValue(4002, "demo");
  browser().SetHostValue(4003, "1.0.3");

  // Initialise, offering a plug-in table as QtWebKit does (its own size).
  NPPluginFuncs offered{};
  offered.size = sizeof(NPPluginFuncs);
  offered.javaClass = &offered;
  offered.setvalue = &OfferedSetValue;
  ASSERT_EQ(browser().Initialize(plugin_.initialize, nullptr, &offered), NPERR_NO_ERROR);
  const NPPluginFuncs& table = browser().PluginFuncs();
  EXPECT_EQ(table.size, kPluginTableSize);
  EXPECT_EQ(table.size, sizeof(void*) == 4 ? 80u : 160u);
  EXPECT_EQ(table.version, 24);
  EXPECT_NE(table.newp, nullptr);
  EXPECT_NE(table.destroy, nullptr);
  EXPECT_NE(table.setwindow, nullptr);
  EXPECT_NE(table.getvalue, nullptr);
  // Left as the browser offered them.
  EXPECT_EQ(table.javaClass, &offered);
  EXPECT_EQ(table.setvalue, &OfferedSetValue);

  // New instance: host values read, channel opened, application registered.
  NPError error = NPERR_GENERIC_ERROR;
  NPP npp = browser().NewInstance(&error);
  ASSERT_NE(npp, nullptr);
  EXPECT_EQ(error, NPERR_NO_ERROR);
  std::vector<int> variables;
  for (const GetValueCall& call : browser().GetValueCalls()) variables.push_back(call.variable);
  EXPECT_THAT(variables, ElementsAre(4002, 4001, 4000, 4003, NPNVWindowNPObject));
  const auto calls = service.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::kOpen);
  EXPECT_EQ(calls[1].command, "SetAppInfo");
  EXPECT_THAT(calls[1].params, ElementsAre("demo", "app-id", "/widgets/corvelle-demo", "1.0.3"));
  EXPECT_THAT(browser().SetValueCalls(),
              ElementsAre(Field(&SetValueCall::variable, NPPVpluginWindowBool)));
  NPObject* window = browser().WindowObject(npp);
  EXPECT_EQ(browser().RefCount(window), 2u);  // the browser's and the plug-in's

  // Windowed set-up is accepted and changes nothing visible.
  NPWindow nativeWindow{};
  nativeWindow.window = reinterpret_cast<void*>(0x2a);
  EXPECT_EQ(browser().SetWindow(npp, &nativeWindow), NPERR_NO_ERROR);

  // Scriptable object: one object, a reference per request.
  ObjectRef object = browser().GetScriptableObject(npp);
  ASSERT_TRUE(object);
  ObjectRef again = ObjectRef::Adopt(plugin_.getScriptableInstance(npp));
  EXPECT_EQ(again.get(), object.get());
  EXPECT_EQ(browser().RefCount(object.get()), 3u);
  EXPECT_EQ(plugin_.getScriptableInstance(nullptr), nullptr);

  // A script call that stays in the plug-in, and one that crosses the channel.
  EXPECT_TRUE(npn().hasmethod(npp, object.get(), FakeBrowser::StringId("StartCorvelle")));
  NPVariant zero = IntVariant(0);
  ScopedVariant info;
  ASSERT_TRUE(npn().invoke(npp, object.get(), FakeBrowser::StringId("GetPluginInfo"), &zero, 1,
                           info.get()));
  EXPECT_EQ(info.value(), Value::String("CORVELLE-0001"));
  NPVariant name = BorrowedStringVariant("news");
  ScopedVariant started;
  ASSERT_TRUE(npn().invoke(npp, object.get(), FakeBrowser::StringId("StartCorvelle"), &name, 1,
                           started.get()));
  EXPECT_EQ(started.value(), Value::Int(1));
  const auto starts = service.ExecutesOf("StartCorvelle");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_THAT(starts[0].params, ElementsAre("news", "0", "0", "0"));

  // Destroy: channel closed, window object and the plug-in's reference on
  // the scriptable object released.
  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
  EXPECT_EQ(service.Calls().back().kind, RecordedCall::Kind::kClose);
  EXPECT_THAT(service.OpenConnections(), IsEmpty());
  EXPECT_FALSE(browser().IsLiveObject(window));
  EXPECT_EQ(browser().RefCount(object.get()), 2u);  // the test's two

  // Shutdown only logs.
  EXPECT_EQ(plugin_.shutdown(), NPERR_NO_ERROR);
  const std::string log = log_.Text();
  EXPECT_THAT(log, HasSubstr("NPP_New Corvelle"));
  EXPECT_THAT(log, HasSubstr("NPP_Destroy Corvelle, pPlugin is deleted!!"));
  EXPECT_THAT(log, HasSubstr("NP_Shutdown"));
}

// The event hand-over crosses from the service library's thread to the
// browser's: this needs the plug-in and this program to share one libQor.
TEST_F(LoaderTest, ServiceEventReachesTheRegisteredFunction) {
  RecordingBackend& service = *service_;
  ASSERT_EQ(browser().Initialize(plugin_.initialize), NPERR_NO_ERROR);
  NPP npp = browser().NewInstance();
  ASSERT_NE(npp, nullptr);
  ObjectRef object = browser().GetScriptableObject(npp);
  ASSERT_TRUE(object);
  ScriptFunction callback = browser().NewScriptFunction(npp);
  NPVariant value = ObjectVariant(callback.object());
  ASSERT_TRUE(
      npn().setproperty(npp, object.get(), FakeBrowser::StringId("OnNotifyClosecaption"), &value));

  EXPECT_EQ(service.RaiseEventAndFlush(2, "caption text", ""), 1);
  ASSERT_TRUE(browser().WaitForAsyncCalls(1));
  EXPECT_EQ(browser().DrainAsyncCalls(), 1u);

  EXPECT_THAT(callback.Calls(),
              ElementsAre(Field(&ScriptCall::args,
                                ElementsAre(Value::String("caption text"), Value::String("")))));
  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
}

}  // namespace
}  // namespace corvelle::test
