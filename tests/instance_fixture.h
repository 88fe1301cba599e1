// One plug-in instance in the fake browser, with a recording service backend
// and a log capture: the fixture of the tests that drive the plug-in as a
// browser and page script do (entry points, script methods, callback
// properties, events).
//
// By default SetUp opens an instance (npp_) with its scriptable object
// (scriptable_) and then forgets what its creation sent and logged; a
// fixture constructed with AtSetUp::kNoInstance only initialises the module.
#ifndef CORVELLE_TESTS_INSTANCE_FIXTURE_H
#define CORVELLE_TESTS_INSTANCE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/CPlugin.h"
#include "plugin/EntryPoints.h"
#include "service/CPlCorvelle.h"
#include "support/fake_browser.h"
#include "support/log_capture.h"
#include "support/recording_backend.h"
#include "support/script_contract.h"

namespace corvelle::test {

// The function whose names a log group with this short name carries: the
// dispatcher's Invoke, or the operation a method calls, which takes the
// instance context, the method's arguments and, for a text result, the output.
struct LoggingFunction {
  std::string qualifiedName;
  size_t parameters = 0;
};
inline std::optional<LoggingFunction> LoggingFunctionOf(const std::string& shortName) {
  if (shortName == "Invoke") return LoggingFunction{"ScriptablePluginObject::Invoke", 4};
  const MethodContract* method = FindScriptMethod(shortName);
  if (method == nullptr || !method->SendsCommand()) return std::nullopt;
  return LoggingFunction{std::string("NSPlCorvelle::CPlCorvelle::") + method->name,
                         1 + method->args.size() + (method->ReturnsText() ? 1 : 0)};
}

// Script argument shorthands.  Obj() stands for a live script object that the
// fixture supplies at call time.
inline Value Str(std::string text) {
  return Value::String(std::move(text));
}
inline Value Int(int32_t value) {
  return Value::Int(value);
}
inline Value Dbl(double value) {
  return Value::Double(value);
}
inline Value Obj() {
  return Value::Object(nullptr);
}

using Params = std::vector<std::string>;

// Four "0" texts: the parameters of every command without inputs.
inline Params Zeros() {
  return {"0", "0", "0", "0"};
}

enum class AtSetUp { kOpenInstance, kNoInstance };

class InstanceInBrowserTest : public BrowserTest {
 protected:
  explicit InstanceInBrowserTest(AtSetUp atSetUp = AtSetUp::kOpenInstance) : atSetUp_(atSetUp) {}

  void SetUp() override {
    ASSERT_EQ(browser().Initialize(&NP_Initialize), NPERR_NO_ERROR);
    browser().SetHostValue(4000, "app-id");
    browser().SetHostValue(4001, "/widgets/news");
    browser().SetHostValue(4002, "app-name");
    browser().SetHostValue(4003, "app-extra");
    if (atSetUp_ == AtSetUp::kNoInstance) return;
    npp_ = OpenInstance();
    ASSERT_NE(npp_, nullptr);
    ASSERT_TRUE(scriptable_);
    Forget();
  }

  void TearDown() override {
    argumentObject_.reset();
    BrowserTest::TearDown();
  }

  // --- Instances ---------------------------------------------------------------

  // A new instance, created as the browser does for an <embed>.
  NPP NewInstance() {
    NPError error = NPERR_GENERIC_ERROR;
    NPP npp = browser().NewInstance(&error);
    EXPECT_EQ(error, NPERR_NO_ERROR);
    return npp;
  }

  // A new instance with its scriptable object in scriptable_.
  NPP OpenInstance() {
    NPP npp = NewInstance();
    if (npp != nullptr) scriptable_ = browser().GetScriptableObject(npp);
    return npp;
  }

  // Destroys the fixture's instance as the browser does when the embed goes.
  void DestroyInstance() {
    if (npp_ == nullptr) return;
    browser().DestroyInstance(npp_);
    npp_ = nullptr;
  }

  NSPlCorvelle::CPlCorvelle* Service() const { return ServiceOf(npp_); }

  // Forgets the commands and log lines so far (instance creation's included).
  void Forget() {
    service_->ClearCalls();
    log_.Clear();
  }

  // --- Callback properties, as the browser sets and reads them ----------------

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

  // --- Script methods, as the browser calls them ------------------------------

  // The argument variants for `args`; Strings point into `args`.
  std::vector<NPVariant> Variants(const std::vector<Value>& args) {
    std::vector<NPVariant> variants;
    for (const Value& arg : args) {
      switch (arg.type) {
        case NPVariantType_Void:
          variants.push_back(VoidVariant());
          break;
        case NPVariantType_Null:
          variants.push_back(NullVariant());
          break;
        case NPVariantType_Bool:
          variants.push_back(BoolVariant(arg.boolValue));
          break;
        case NPVariantType_Int32:
          variants.push_back(IntVariant(arg.intValue));
          break;
        case NPVariantType_Double:
          variants.push_back(DoubleVariant(arg.doubleValue));
          break;
        case NPVariantType_String:
          variants.push_back(BorrowedStringVariant(arg.text));
          break;
        case NPVariantType_Object:
          variants.push_back(ObjectVariant(arg.object != nullptr ? arg.object : ArgumentObject()));
          break;
      }
    }
    return variants;
  }

  // Calls `method` on `object` as the browser does.
  static bool InvokeOn(NPObject* object, NPIdentifier method, const NPVariant* args,
                       uint32_t argCount, ScopedVariant& result) {
    return object->_class->invoke(object, method, args, argCount, result.get());
  }

  bool Call(const std::string& method, const std::vector<Value>& args, ScopedVariant& result) {
    std::vector<NPVariant> variants = Variants(args);
    return InvokeOn(scriptable_.get(), FakeBrowser::StringId(method), variants.data(),
                    static_cast<uint32_t>(variants.size()), result);
  }

  std::vector<RecordedCall> Executes() const { return service_->Executes(); }

  // The parameters of the one command sent so far, which must be `command`.
  Params SentParams(const std::string& command) const {
    std::vector<RecordedCall> sent = Executes();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1) return {};
    EXPECT_EQ(sent[0].command, command);
    return sent[0].params;
  }

  // The log groups as "<short name>: <body>", after checking that each is
  // well formed, at level 4, and carries the full signature of the function
  // its short name stands for.
  std::vector<std::string> Logged() const {
    std::vector<std::string> logged;
    for (const LogGroup& group : log_.Groups()) {
      EXPECT_TRUE(group.wellFormed) << group;
      EXPECT_EQ(group.module, 0u) << group;
      EXPECT_EQ(group.level, 4u) << group;
      const std::optional<LoggingFunction> function = LoggingFunctionOf(group.shortName);
      if (!function) {
        ADD_FAILURE() << "unexpected short name in " << group;
      } else {
        EXPECT_TRUE(IsSignatureOf(group.signature, function->qualifiedName, function->parameters))
            << group << " is not logged by " << function->qualifiedName << " with "
            << function->parameters << " parameters";
      }
      logged.push_back(group.shortName + ": " + group.body);
    }
    return logged;
  }

  ScopedRecordingBackend service_;
  LogCapture log_;
  NPP npp_ = nullptr;
  ObjectRef scriptable_;

 private:
  // The live script object that Obj() stands for, made on first use.
  NPObject* ArgumentObject() {
    if (!argumentObject_) {
      argumentObject_ = std::make_unique<ScriptFunction>(browser().NewScriptFunction(npp_));
    }
    return argumentObject_->object();
  }

  const AtSetUp atSetUp_;
  std::unique_ptr<ScriptFunction> argumentObject_;
};

}  // namespace corvelle::test

#endif  // CORVELLE_TESTS_INSTANCE_FIXTURE_H
