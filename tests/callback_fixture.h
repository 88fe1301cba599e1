// A plug-in instance in the fake browser, with its scriptable object and a
// recording service backend, for the tests of callback registration and
// event delivery.
#ifndef CORVELLE_TESTS_CALLBACK_FIXTURE_H
#define CORVELLE_TESTS_CALLBACK_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "channel/CPlCorvelle.h"
#include "plugin/CPlugin.h"
#include "support/fake_browser.h"
#include "support/recording_backend.h"

extern "C" NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);

namespace corvelle::test {

// The callback properties, by event type.
inline constexpr const char* kCallbackProperties[] = {
    "OnNotifyNamedEntity",
    "OnNotifyInvalidNamedEntity",
    "OnNotifyClosecaption",
    "OnNotifySyncComplete",
};

class CallbackTest : public BrowserTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    browser().SetHostValue(4001, "/widgets/news");
    npp_ = NewInstance();
    ASSERT_NE(npp_, nullptr);
  }

  // A new instance with its scriptable object in scriptable_.
  NPP NewInstance() {
    NPError error = NPERR_GENERIC_ERROR;
    NPP npp = browser().NewInstance(&error);
    EXPECT_EQ(error, NPERR_NO_ERROR);
    if (npp != nullptr) scriptable_ = browser().GetScriptableObject(npp);
    return npp;
  }

  NSPlCorvelle::CPlCorvelle* Service() const { return ServiceOf(npp_); }

  // The scriptable object's property operations, as the browser calls them.
  bool Set(const std::string& property, const NPVariant& value) {
    NPObject* object = scriptable_.get();
    return object->_class->setProperty(object, FakeBrowser::StringId(property), &value);
  }
  bool SetText(const std::string& property, const std::string& text) {
    return Set(property, BorrowedStringVariant(text));
  }
  bool SetObject(const std::string& property, NPObject* callback) {
    return Set(property, ObjectVariant(callback));
  }
  bool Get(const std::string& property, ScopedVariant& result) {
    NPObject* object = scriptable_.get();
    return object->_class->getProperty(object, FakeBrowser::StringId(property), result.get());
  }

  // Destroys the fixture's instance as the browser does when the embed goes.
  void DestroyInstance() {
    if (npp_ == nullptr) return;
    browser().DestroyInstance(npp_);
    npp_ = nullptr;
  }

  ScopedRecordingBackend service_;
  NPP npp_ = nullptr;
  ObjectRef scriptable_;
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_CALLBACK_FIXTURE_H
