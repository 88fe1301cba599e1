// The library's entry points and the per-instance object, driven the way a
// browser drives them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/npn.h"
#include "instance_fixture.h"
#include "plugin/CPlugin.h"
#include "plugin/EntryPoints.h"
#include "plugin/FuncTables.h"
#include "script/ScriptablePluginObjectBase.h"
#include "support/fake_browser.h"
#include "support/log_capture.h"
#include "support/recording_backend.h"

namespace {

using corvelle::test::BrowserTest;
using corvelle::test::FakeBrowser;
using corvelle::test::LogCapture;
using corvelle::test::ObjectRef;
using corvelle::test::RecordedCall;
using corvelle::test::ScopedRecordingBackend;
using corvelle::test::ScopedVariant;
using ::testing::ElementsAre;

// --- NP_Initialize ----------------------------------------------------------

class InitializeTest : public BrowserTest {};

// Each bad browser table is refused, and the plug-in table, pre-filled with 0xAB, must stay
// byte-identical. The checks are: a null table, a size one byte short of the minimum, and a major
// version of 1 (high byte 0x01).
TEST_F(InitializeTest, RefusesBadBrowserTablesAndWritesNothing) {
  const uint16_t minimum = static_cast<uint16_t>(corvelle::kBrowserFuncsSize);
  struct Case {
    const char* name;
    bool nullTable;
    uint16_t size;
    uint16_t version;
    NPError expected;
  };
  const Case cases[] = {
      {"null table", true, 0, 0, NPERR_INVALID_FUNCTABLE_ERROR},
      {"one byte short", false, static_cast<uint16_t>(minimum - 1), NP_VERSION_MINOR,
       NPERR_INVALID_FUNCTABLE_ERROR},
      {"major version 1", false, static_cast<uint16_t>(sizeof(NPNetscapeFuncs)), 0x0100,
       NPERR_INCOMPATIBLE_VERSION_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPPluginFuncs pluginFuncs;
    memset(&pluginFuncs, 0xAB, sizeof(pluginFuncs));
    NPPluginFuncs before = pluginFuncs;
    // BrowserFuncs builds a table whose header carries the given size and version.
    NPNetscapeFuncs* table = c.nullTable ? nullptr : browser().BrowserFuncs(c.size, c.version);
    EXPECT_EQ(NP_Initialize(table, &pluginFuncs), c.expected);
    EXPECT_EQ(memcmp(&pluginFuncs, &before, sizeof(pluginFuncs)), 0);
  }
}

// A null plug-in table is refused even when the browser table is valid.
TEST_F(InitializeTest, RefusesMissingPluginTable) {
  EXPECT_EQ(NP_Initialize(browser().BrowserFuncs(), nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST_F(InitializeTest, AcceptsTheSmallestTableItIsBuiltAgainst) {
  // 212 bytes on a 32-bit build, 424 on a 64-bit one: exactly the slots used.
  EXPECT_EQ(corvelle::kBrowserFuncsSize, sizeof(void*) == 8 ? 424u : 212u);
  // The table's own size is declared before the call.
  NPPluginFuncs pluginFuncs{};
  pluginFuncs.size = sizeof(pluginFuncs);
  NPNetscapeFuncs* table =
      browser().BrowserFuncs(static_cast<uint16_t>(corvelle::kBrowserFuncsSize), NP_VERSION_MINOR);
  EXPECT_EQ(NP_Initialize(table, &pluginFuncs), NPERR_NO_ERROR);
}

// The sentinel javaClass and setvalue values must survive, so NP_Initialize writes only its own
// slots. gotfocus stays null, as it was memset.
TEST_F(InitializeTest, FillsThePluginTableAndKeepsTheBrowsersSlots) {
  NPPluginFuncs pluginFuncs;
  memset(&pluginFuncs, 0, sizeof(pluginFuncs));
  // Sentinel addresses that are only compared, never called or dereferenced.
  void* const javaClass = reinterpret_cast<void*>(0x1234);
  auto* const setvalue = reinterpret_cast<NPP_SetValueProcPtr>(0x5678);
  pluginFuncs.javaClass = javaClass;
  pluginFuncs.setvalue = setvalue;

  ASSERT_EQ(NP_Initialize(browser().BrowserFuncs(), &pluginFuncs), NPERR_NO_ERROR);

  EXPECT_EQ(pluginFuncs.size, corvelle::kPluginFuncsSize);
  EXPECT_EQ(pluginFuncs.size, sizeof(void*) == 8 ? 160u : 80u);
  EXPECT_EQ(pluginFuncs.version, 24);
  EXPECT_EQ(pluginFuncs.javaClass, javaClass);
  EXPECT_EQ(pluginFuncs.setvalue, setvalue);
  EXPECT_EQ(pluginFuncs.newp, &NPP_New);
  EXPECT_EQ(pluginFuncs.destroy, &NPP_Destroy);
  EXPECT_EQ(pluginFuncs.setwindow, &NPP_SetWindow);
  EXPECT_EQ(pluginFuncs.getvalue, &NPP_GetValue);
  EXPECT_EQ(pluginFuncs.event, &NPP_HandleEvent);
  EXPECT_NE(pluginFuncs.newstream, nullptr);
  EXPECT_NE(pluginFuncs.destroystream, nullptr);
  EXPECT_NE(pluginFuncs.asfile, nullptr);
  EXPECT_NE(pluginFuncs.writeready, nullptr);
  EXPECT_NE(pluginFuncs.write, nullptr);
  EXPECT_NE(pluginFuncs.print, nullptr);
  EXPECT_NE(pluginFuncs.urlnotify, nullptr);
  EXPECT_EQ(pluginFuncs.gotfocus, nullptr);
}

// NPNFuncs is the plug-in's copy of the browser table. The slots it calls match the browser's
// table, while slots it never calls stay null even though the browser table supplies them.
TEST_F(InitializeTest, CopiesOnlyTheSlotsItCalls) {
  NPPluginFuncs pluginFuncs{};
  NPNetscapeFuncs* table = browser().BrowserFuncs();
  ASSERT_EQ(NP_Initialize(table, &pluginFuncs), NPERR_NO_ERROR);
  EXPECT_EQ(NPNFuncs.size, table->size);
  EXPECT_EQ(NPNFuncs.version, table->version);
  EXPECT_EQ(NPNFuncs.geturl, table->geturl);
  EXPECT_EQ(NPNFuncs.memalloc, table->memalloc);
  EXPECT_EQ(NPNFuncs.setexception, table->setexception);
  EXPECT_EQ(NPNFuncs.pluginthreadasynccall, table->pluginthreadasynccall);
  EXPECT_EQ(NPNFuncs.pushpopupsenabledstate, nullptr);
  EXPECT_EQ(NPNFuncs.poppopupsenabledstate, nullptr);
  EXPECT_EQ(NPNFuncs.enumerate, nullptr);
  EXPECT_EQ(NPNFuncs.construct, nullptr);
  EXPECT_EQ(NPNFuncs.convertpoint, nullptr);
}

// --- Module answers -----------------------------------------------------------

TEST(ModuleTest, AnswersMimeTypeNameAndDescriptionWithoutTheBrowser) {
  // Follows the NPAPI "type:extensions:description" layout.
  EXPECT_STREQ(NP_GetMIMEDescription(), "application/corvelle:*.swf11:Corvelle_plug-in");
  using GetValue = NPError (*)(NPPVariable, void*);
  // Both entry points, given a null instance, must give the same answers.
  const GetValue getters[] = {
      [](NPPVariable variable, void* value) { return NP_GetValue(nullptr, variable, value); },
      [](NPPVariable variable, void* value) { return NPP_GetValue(nullptr, variable, value); },
  };
  for (GetValue getValue : getters) {
    const char* text = nullptr;
    EXPECT_EQ(getValue(NPPVpluginNameString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "Corvelle");
    EXPECT_EQ(getValue(NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
    EXPECT_STREQ(text, "OXA_Corvelle_Plugin");
    NPBool needsXEmbed = 0;
    EXPECT_EQ(getValue(NPPVpluginNeedsXEmbed, &needsXEmbed), NPERR_NO_ERROR);
    EXPECT_EQ(needsXEmbed, 1);
  }
  // Shutdown succeeds with no instance left to clean up.
  EXPECT_EQ(NP_Shutdown(), NPERR_NO_ERROR);
}

// Each unhandled variable returns a generic error and leaves the 0x77 sentinel in place.
TEST(ModuleTest, UnknownVariablesWriteNothing) {
  for (NPPVariable variable : {NPPVpluginWindowBool, NPPVpluginScriptableNPObject,
                               NPPVpluginScriptableInstance, NPPVpluginDrawingModel}) {
    void* value = reinterpret_cast<void*>(0x77);
    EXPECT_EQ(NPP_GetValue(nullptr, variable, &value), NPERR_GENERIC_ERROR) << variable;
    EXPECT_EQ(value, reinterpret_cast<void*>(0x77));
  }
}

// Each callback given a null instance refuses it. HandleEvent, which returns a count rather than
// an error, gives 0 instead, and GetScriptableInstance gives null.
TEST(ModuleTest, CallbacksWithoutAnInstance) {
  NPStream stream{};
  uint16_t streamType = NP_NORMAL;
  EXPECT_EQ(NPP_New(nullptr, nullptr, NP_EMBED, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_SetWindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_NewStream(nullptr, nullptr, &stream, 0, &streamType), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_DestroyStream(nullptr, &stream, NPRES_DONE), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_WriteReady(nullptr, &stream), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_Write(nullptr, &stream, 0, 10, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_SetValue(nullptr, NPNVWindowNPObject, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(NPP_HandleEvent(nullptr, nullptr), 0);
  EXPECT_EQ(NPP_GetScriptableInstance(nullptr), nullptr);
}

// --- Instances ------------------------------------------------------------------

// Instances are created by the tests themselves.
class InstanceTest : public corvelle::test::InstanceInBrowserTest {
 protected:
  // kNoInstance stops the fixture from creating an instance at SetUp.
  InstanceTest() : InstanceInBrowserTest(corvelle::test::AtSetUp::kNoInstance) {}
};

// Creation reads host variables 4002, 4001, 4000, then 4003. It then opens the channel and sends
// SetAppInfo, in that order, before any window arrives, so isInitialized() is still false.
TEST_F(InstanceTest, CreationOpensTheChannelAndRegistersTheApplication) {
  NPP npp = NewInstance();
  ASSERT_NE(npp, nullptr);

  std::vector<int> hostReads;
  for (const auto& call : browser().GetValueCalls()) {
    // Only the four host variables count; other GetValue reads are ignored.
    if (call.variable >= 4000 && call.variable <= 4003) hostReads.push_back(call.variable);
  }
  EXPECT_THAT(hostReads, ElementsAre(4002, 4001, 4000, 4003));

  std::vector<RecordedCall> calls = service_->Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::kOpen);
  // The third open parameter joins "Corvelle", the credential key and the widget path with '|'.
  EXPECT_THAT(calls[0].params, ElementsAre("Corvelle", "1.0", "Corvelle|vavovucpus|/widgets/news"));
  EXPECT_EQ(calls[1].command, "SetAppInfo");
  EXPECT_THAT(calls[1].params, ElementsAre("app-name", "app-id", "/widgets/news", "app-extra"));

  // Windowless: NPN_SetValue(NPPVpluginWindowBool, false).
  auto setValues = browser().SetValueCalls();
  ASSERT_EQ(setValues.size(), 1u);
  EXPECT_EQ(setValues[0].variable, NPPVpluginWindowBool);
  EXPECT_EQ(setValues[0].value, nullptr);

  CPlugin* plugin = PluginOf(npp);
  ASSERT_NE(plugin, nullptr);
  EXPECT_FALSE(plugin->isInitialized());
  EXPECT_EQ(plugin->m_pService->npp.load(), npp);
  EXPECT_EQ(plugin->m_pService->windowObject, browser().WindowObject(npp));
  EXPECT_EQ(plugin->m_pService->widgetPath, "/widgets/news");

  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
  // Destruction closes the channel as its last recorded call.
  EXPECT_EQ(service_->Calls().back().kind, RecordedCall::Kind::kClose);
}

// Host values left unset are sent as empty texts. An empty widget path leaves the third open
// parameter ending in '|'.
TEST_F(InstanceTest, UnansweredHostValuesAreSentAsEmptyTexts) {
  for (int variable = 4000; variable <= 4003; ++variable) browser().UnsetHostValue(variable);
  NPP npp = NewInstance();
  auto setAppInfo = service_->ExecutesOf("SetAppInfo");
  ASSERT_EQ(setAppInfo.size(), 1u);
  EXPECT_THAT(setAppInfo[0].params, ElementsAre("", "", "", ""));
  EXPECT_EQ(service_->Calls()[0].params.at(2), "Corvelle|vavovucpus|");
  browser().DestroyInstance(npp);
}

// The key is read during creation, so the variable can be removed right after NewInstance.
TEST_F(InstanceTest, CredentialKeyComesFromTheEnvironmentWhenSet) {
  ASSERT_EQ(setenv("CORVELLE_CREDENTIAL_KEY", "other-key", 1), 0);
  NPP npp = NewInstance();
  unsetenv("CORVELLE_CREDENTIAL_KEY");
  EXPECT_EQ(service_->Calls()[0].params.at(2), "Corvelle|other-key|/widgets/news");
  browser().DestroyInstance(npp);
}

// Neither a null window object nor an "E" answer to SetAppInfo stops construction or destruction.
TEST_F(InstanceTest, ConstructionSurvivesAMissingWindowObjectAndAFailingService) {
  browser().SetWindowObjectAvailable(false);
  service_->SetAnswer("SetAppInfo", "E");
  NPP npp = NewInstance();
  CPlugin* plugin = PluginOf(npp);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->m_pWindowObj, nullptr);
  ASSERT_NE(plugin->m_pService, nullptr);
  EXPECT_EQ(plugin->m_pService->npp.load(), npp);
  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
}

// Refcount 2 is the instance's reference plus ours. Each further request adds one (3) but never
// creates a second object.
TEST_F(InstanceTest, ScriptableObjectIsCreatedOnceAndHandsOutOneReferencePerRequest) {
  NPP npp = NewInstance();
  ObjectRef first = browser().GetScriptableObject(npp);
  ASSERT_TRUE(first);
  EXPECT_EQ(browser().RefCount(first.get()), 2u);  // the instance's and ours
  ObjectRef second = ObjectRef::Adopt(NPP_GetScriptableInstance(npp));
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(browser().RefCount(first.get()), 3u);
  EXPECT_EQ(browser().CreatedObjects(&ScriptablePluginObjectClass), 1u);
  EXPECT_EQ(static_cast<ScriptablePluginObjectBase*>(first.get())->m_NPP, npp);

  // Destruction drops the instance's reference; the object lives on for ours.
  browser().DestroyInstance(npp);
  // Destruction drops only the instance's reference, leaving 2. Deallocation follows once both of
  // ours are released.
  EXPECT_EQ(browser().RefCount(first.get()), 2u);
  second.reset();
  first.reset();
  EXPECT_EQ(browser().DeallocatedObjects(&ScriptablePluginObjectClass), 1u);
}

// Calls are cleared after destruction, so the final check counts only calls made through the
// orphaned object. StartUPnP and setProperty fail, and GetPluginInfo succeeds with "".
TEST_F(InstanceTest, ScriptableObjectOutlivingItsInstanceAnswersFalse) {
  NPP npp = NewInstance();
  ObjectRef object = browser().GetScriptableObject(npp);
  browser().DestroyInstance(npp);
  service_->ClearCalls();

  NPClass* c = object.get()->_class;
  NPVariant zero = corvelle::test::IntVariant(0);
  NPVariant fn = corvelle::test::ObjectVariant(object.get());
  ScopedVariant result;
  EXPECT_FALSE(
      c->invoke(object.get(), FakeBrowser::StringId("StartUPnP"), nullptr, 0, result.get()));
  EXPECT_TRUE(
      c->invoke(object.get(), FakeBrowser::StringId("GetPluginInfo"), &zero, 1, result.get()));
  EXPECT_EQ(result.value(), corvelle::test::Value::String(""));
  EXPECT_FALSE(c->setProperty(object.get(), FakeBrowser::StringId("OnNotifyClosecaption"), &fn));
  EXPECT_TRUE(service_->Calls().empty());
}

// Failed creation still returns NPERR_NO_ERROR but writes null over the 0x1 sentinel.
TEST_F(InstanceTest, ScriptableObjectCreationFailureAnswersNull) {
  NPP npp = NewInstance();
  browser().FailObjectCreation(true);
  NPObject* object = reinterpret_cast<NPObject*>(0x1);
  EXPECT_EQ(NPP_GetValue(npp, NPPVpluginScriptableNPObject, &object), NPERR_NO_ERROR);
  EXPECT_EQ(object, nullptr);
  browser().FailObjectCreation(false);
  browser().DestroyInstance(npp);
}

// A null window is an error. A window without a handle is accepted but does not initialise. The
// first handle initialises, and a later one is ignored: m_Window keeps the address of `first`
// itself, not a copy.
TEST_F(InstanceTest, FirstNativeWindowInitialisesAndIsKept) {
  NPP npp = NewInstance();
  CPlugin* plugin = PluginOf(npp);
  NPWindow noHandle{};
  NPWindow first{};
  first.window = reinterpret_cast<void*>(0x100);
  NPWindow second{};
  second.window = reinterpret_cast<void*>(0x200);

  EXPECT_EQ(browser().SetWindow(npp, nullptr), NPERR_GENERIC_ERROR);
  EXPECT_EQ(browser().SetWindow(npp, &noHandle), NPERR_NO_ERROR);
  EXPECT_FALSE(plugin->isInitialized());
  EXPECT_EQ(browser().SetWindow(npp, &first), NPERR_NO_ERROR);
  EXPECT_TRUE(plugin->isInitialized());
  EXPECT_EQ(browser().SetWindow(npp, &second), NPERR_NO_ERROR);
  EXPECT_EQ(plugin->m_Window, &first);
  browser().DestroyInstance(npp);
}

// An attached instance without plug-in data: Destroy succeeds, SetWindow and GetValue give a
// generic error, and HandleEvent gives 0. MarkDestroyed tells the fake browser the instance is
// gone.
TEST_F(InstanceTest, DestroyWithoutPluginDataIsQuiet) {
  NPP npp = browser().AttachInstance();
  EXPECT_EQ(NPP_Destroy(npp, nullptr), NPERR_NO_ERROR);
  NPWindow window{};
  EXPECT_EQ(NPP_SetWindow(npp, &window), NPERR_GENERIC_ERROR);
  EXPECT_EQ(NPP_HandleEvent(npp, nullptr), 0);
  NPObject* object = nullptr;
  EXPECT_EQ(NPP_GetValue(npp, NPPVpluginScriptableNPObject, &object), NPERR_GENERIC_ERROR);
  browser().MarkDestroyed(npp);
}

// The stream type is left as NP_ASFILE, WriteReady offers 0x0FFFFFFF, and Write reports all 16
// bytes as consumed.
TEST_F(InstanceTest, StreamsAreAcceptedAndIgnored) {
  NPP npp = NewInstance();
  NPStream stream{};
  uint16_t streamType = NP_ASFILE;
  char data[16] = {};
  EXPECT_EQ(NPP_NewStream(npp, nullptr, &stream, 0, &streamType), NPERR_NO_ERROR);
  EXPECT_EQ(streamType, NP_ASFILE);
  EXPECT_EQ(NPP_WriteReady(npp, &stream), 0x0FFFFFFF);
  EXPECT_EQ(NPP_Write(npp, &stream, 0, sizeof(data), data), static_cast<int32_t>(sizeof(data)));
  EXPECT_EQ(NPP_DestroyStream(npp, &stream, NPRES_DONE), NPERR_NO_ERROR);
  EXPECT_EQ(NPP_SetValue(npp, NPNVWindowNPObject, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(NPP_HandleEvent(npp, data), 0);
  browser().DestroyInstance(npp);
}

// Destroying one instance leaves the other's window object and its reference count unchanged.
TEST_F(InstanceTest, TwoInstancesKeepTheirOwnWindowObjects) {
  NPP first = NewInstance();
  NPP second = NewInstance();
  NPObject* secondWindow = PluginOf(second)->m_pWindowObj;
  ASSERT_NE(secondWindow, nullptr);
  EXPECT_NE(PluginOf(first)->m_pWindowObj, secondWindow);
  const uint32_t before = browser().RefCount(secondWindow);

  browser().DestroyInstance(first);
  EXPECT_EQ(browser().RefCount(secondWindow), before);
  EXPECT_EQ(PluginOf(second)->m_pService->windowObject, secondWindow);
  browser().DestroyInstance(second);
}

// getVersion hands back a browser-allocated copy that the caller frees with NPN_MemFree.
// showVersion reloads the agent and invalidates the window rectangle: top 20 = y, left 10 = x,
// bottom 60 = 20 + 40, right 310 = 10 + 300.
TEST_F(InstanceTest, UserAgentHelpers) {
  browser().SetUserAgent("Agent/1.0");
  NPP npp = NewInstance();
  CPlugin* plugin = PluginOf(npp);
  ASSERT_NE(plugin->m_szUserAgent, nullptr);
  EXPECT_STREQ(plugin->m_szUserAgent, "Agent/1.0");

  char* version = nullptr;
  plugin->getVersion(&version);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "Agent/1.0");
  EXPECT_TRUE(browser().IsLiveBlock(version));
  NPN_MemFree(version);

  browser().SetUserAgent("Agent/2.0");
  NPWindow window{};
  window.window = reinterpret_cast<void*>(0x100);
  window.x = 10;
  window.y = 20;
  window.width = 300;
  window.height = 40;
  browser().SetWindow(npp, &window);
  plugin->showVersion();
  EXPECT_STREQ(plugin->m_szUserAgent, "Agent/2.0");
  auto rects = browser().InvalidateRectCalls();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect.top, 20);
  EXPECT_EQ(rects[0].rect.left, 10);
  EXPECT_EQ(rects[0].rect.bottom, 60);
  EXPECT_EQ(rects[0].rect.right, 310);

  plugin->clear();
  // clear() zeroes at least the first 10 bytes of the agent buffer.
  EXPECT_EQ(memcmp(plugin->m_szUserAgent, "\0\0\0\0\0\0\0\0\0\0", 10), 0);

  browser().FailAllAllocations(true);
  // With every allocation failing, getVersion writes null.
  plugin->getVersion(&version);
  EXPECT_EQ(version, nullptr);
  browser().FailAllAllocations(false);
  browser().DestroyInstance(npp);
}

// --- Logging --------------------------------------------------------------------

TEST_F(InstanceTest, LogsCreationAndDestructionAtLevelZeroAndNeverTheCredentialKey) {
  // The credential key never appears in the log; the open line shows "********" in its place, at
  // level 4.
  LogCapture log;
  NPP npp = NewInstance();
  browser().DestroyInstance(npp);

  EXPECT_EQ(log.Text().find("vavovucpus"), std::string::npos) << log.Text();
  auto open = log.GroupsWithBody(" Corvelle / 1.0 / Corvelle|********|/widgets/news\n");
  ASSERT_EQ(open.size(), 1u) << log.Text();
  EXPECT_EQ(open[0].level, 4u);
  EXPECT_EQ(log.GroupsWithBody("BBQ!! credential is called.  \n").size(), 1u);

  std::vector<std::string> lifecycle;
  for (const auto& line : log.Lines()) {
    if (line.level == 0) lifecycle.push_back(line.text);
  }
  // Each of the two messages: location, colour on, message, colour off, end of line.
  ASSERT_EQ(lifecycle.size(), 10u);
  // Index 2 holds the first message, and index 7 = 5 + 2 holds the second.
  EXPECT_EQ(lifecycle[1], "\033[1;31;42m ");
  EXPECT_THAT(lifecycle[2], ::testing::EndsWith("NPP_New Corvelle"));
  EXPECT_EQ(lifecycle[3], "\033[0m ");
  EXPECT_THAT(lifecycle[7], ::testing::EndsWith("NPP_Destroy Corvelle, pPlugin is deleted!!"));
}

// A missing window object produces exactly one log group.
TEST_F(InstanceTest, LogsAMissingWindowObject) {
  browser().SetWindowObjectAvailable(false);
  LogCapture log;
  NPP npp = NewInstance();
  EXPECT_EQ(log.GroupsWithBody("sWindowObj is NULL \n").size(), 1u) << log.Text();
  browser().DestroyInstance(npp);
}

// The log capture starts after attach, so nothing at all is logged by this destroy.
TEST_F(InstanceTest, DestroyWithoutPluginDataLogsNothing) {
  NPP npp = browser().AttachInstance();
  LogCapture log;
  EXPECT_EQ(NPP_Destroy(npp, nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(log.Lines().empty()) << log.Text();
  browser().MarkDestroyed(npp);
}

}  // namespace
