// Values and variants, the browser's objects and their references, and its
// own script objects (script functions and window objects).
#include <cstring>
#include <new>
#include <sstream>

#include "support/fake_browser.h"
#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// ---------------------------------------------------------------------------
// Value and variants

Value Value::Null() {
  Value v;
  v.type = NPVariantType_Null;
  return v;
}
Value Value::Bool(bool b) {
  Value v;
  v.type = NPVariantType_Bool;
  v.boolValue = b;
  return v;
}
Value Value::Int(int32_t i) {
  Value v;
  v.type = NPVariantType_Int32;
  v.intValue = i;
  return v;
}
Value Value::Double(double d) {
  Value v;
  v.type = NPVariantType_Double;
  v.doubleValue = d;
  return v;
}
Value Value::String(std::string s) {
  Value v;
  v.type = NPVariantType_String;
  v.text = std::move(s);
  return v;
}
Value Value::Object(NPObject* o) {
  Value v;
  v.type = NPVariantType_Object;
  v.object = o;
  return v;
}

// Types must match first; for Void, Null and unknown types that alone makes them equal. Doubles
// use ==, so NaN never equals NaN and 0.0 equals -0.0. Objects compare by pointer.
bool Value::operator==(const Value& other) const {
  if (type != other.type) return false;
  switch (type) {
    case NPVariantType_Bool:
      return boolValue == other.boolValue;
    case NPVariantType_Int32:
      return intValue == other.intValue;
    case NPVariantType_Double:
      return doubleValue == other.doubleValue;
    case NPVariantType_String:
      return text == other.text;
    case NPVariantType_Object:
      return object == other.object;
    default:
      return true;
  }
}

void PrintTo(const Value& value, std::ostream* os) {
  switch (value.type) {
    case NPVariantType_Void:
      *os << "Void";
      break;
    case NPVariantType_Null:
      *os << "Null";
      break;
    case NPVariantType_Bool:
      *os << "Bool(" << (value.boolValue ? "true" : "false") << ")";
      break;
    case NPVariantType_Int32:
      *os << "Int(" << value.intValue << ")";
      break;
    case NPVariantType_Double:
      *os << "Double(" << value.doubleValue << ")";
      break;
    // Preview shows at most 32 bytes and stops at a NUL, so the full byte count follows it and
    // shows when the text was cut.
    case NPVariantType_String:
      *os << "String(\"" << Preview(value.text.data(), static_cast<uint32_t>(value.text.size()))
          << "\", " << value.text.size() << " bytes)";
      break;
    case NPVariantType_Object:
      *os << "Object(" << value.object << ")";
      break;
    default:
      *os << "<variant type " << static_cast<int>(value.type) << ">";
  }
}

// Copies the payload of an NPVariant into a Value that owns its own string; the variant is left
// untouched and still has to be released by whoever owns it. Unknown types become Void.
Value ValueOf(const NPVariant& variant) {
  switch (variant.type) {
    case NPVariantType_Null:
      return Value::Null();
    case NPVariantType_Bool:
      return Value::Bool(variant.value.boolValue);
    case NPVariantType_Int32:
      return Value::Int(variant.value.intValue);
    case NPVariantType_Double:
      return Value::Double(variant.value.doubleValue);
    case NPVariantType_String: {
      const NPString& s = variant.value.stringValue;
      // The length comes from UTF8Length, not from a NUL, so embedded NULs are kept; a null
      // character pointer gives an empty string whatever the length says.
      return Value::String(s.UTF8Characters ? std::string(s.UTF8Characters, s.UTF8Length)
                                            : std::string());
    }
    case NPVariantType_Object:
      return Value::Object(variant.value.objectValue);
    default:
      return Value::Void();
  }
}

// A null args array gives an empty vector even when count is nonzero.
std::vector<Value> ValuesOf(const NPVariant* args, uint32_t count) {
  std::vector<Value> values;
  if (!args) return values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) values.push_back(ValueOf(args[i]));
  return values;
}

NPVariant VoidVariant() {
  NPVariant v{};
  v.type = NPVariantType_Void;
  return v;
}
NPVariant NullVariant() {
  NPVariant v{};
  v.type = NPVariantType_Null;
  return v;
}
NPVariant BoolVariant(bool b) {
  NPVariant v{};
  v.type = NPVariantType_Bool;
  v.value.boolValue = b;
  return v;
}
NPVariant IntVariant(int32_t i) {
  NPVariant v{};
  v.type = NPVariantType_Int32;
  v.value.intValue = i;
  return v;
}
NPVariant DoubleVariant(double d) {
  NPVariant v{};
  v.type = NPVariantType_Double;
  v.value.doubleValue = d;
  return v;
}
// The variant points into text without copying it, so text must outlive every use of the variant.
NPVariant BorrowedStringVariant(std::string_view text) {
  NPVariant v{};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text.data();
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return v;
}
// A null C string is treated as empty.
NPVariant BorrowedStringVariant(const char* text) {
  return BorrowedStringVariant(std::string_view(text ? text : ""));
}
// Copies text into an NPN_MemAlloc block, so the characters count as a live block until freed.
// With no current browser, or when the allocation fails, forced failures included, the result is a
// Void variant.
NPVariant StringVariant(std::string_view text) {
  FakeBrowser* browser = FakeBrowser::Current();
  if (!browser) {
    ReportNoBrowser("StringVariant");
    return VoidVariant();
  }
  // One extra byte for the trailing NUL: "abc" takes a 4-byte block while UTF8Length stays 3.
  auto* copy = static_cast<char*>(browser->MemAlloc(static_cast<uint32_t>(text.size() + 1)));
  if (!copy) return VoidVariant();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  NPVariant v{};
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = copy;
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
  return v;
}
NPVariant ObjectVariant(NPObject* object) {
  NPVariant v{};
  v.type = NPVariantType_Object;
  v.value.objectValue = object;
  return v;
}

// --- Objects -----------------------------------------------------------------

NPObject* FakeBrowser::CreateObject(NPP npp, NPClass* cls) {
  if (!cls) {
    // AddFault rather than AddFaultLocked, since mu_ is not held at this point.
    AddFault(FaultKind::kBadArgument, "NPN_CreateObject with a null class");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // With FailObjectCreation(true) creation returns null without recording a fault and without
    // calling allocate.
    if (failObjectCreation_) return nullptr;
  }
  // allocate runs without mu_ held; a class with no allocate gets a bare malloc'd NPObject, which
  // ReleaseObject frees with free() when the class has no deallocate.
  NPObject* object = cls->allocate ? cls->allocate(npp, cls)
                                   : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
  if (!object) return nullptr;
  // _class and referenceCount are set after allocate, overriding whatever it stored, so each new
  // object starts with exactly one reference, owned by the caller.
  object->_class = cls;
  object->referenceCount = 1;
  std::lock_guard<std::mutex> lock(mu_);
  // Serials rise from 1 per browser and name objects in fault messages; testRefs starts at 0.
  objects_[object] = ObjectInfo{npp, cls, ++objectSerial_, 0};
  ++created_[cls];
  return object;
}

// Returns whether object is in the live table and records a kBadObject fault when it is not; the
// lock is dropped on return, so the caller's next step is a separate critical section.
bool FakeBrowser::CheckObject(const NPObject* object, const char* operation) {
  std::lock_guard<std::mutex> lock(mu_);
  if (objects_.count(object)) return true;
  AddFaultLocked(FaultKind::kBadObject, std::string(operation) + " on " + Pointer(object) +
                                            ", which is not a live object");
  return false;
}

NPObject* FakeBrowser::RetainObject(NPObject* object) {
  // A pointer that is not live is returned unchanged, with only the fault recording the misuse.
  if (CheckObject(object, "NPN_RetainObject")) {
    std::lock_guard<std::mutex> lock(mu_);
    ++object->referenceCount;
  }
  return object;
}

void FakeBrowser::ReleaseObject(NPObject* object) {
  NPClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(object);
    if (it == objects_.end()) {
      AddFaultLocked(FaultKind::kBadObject,
                     "NPN_ReleaseObject on " + Pointer(object) + ", which is not a live object");
      return;
    }
    // A live entry whose count is already 0 is reported and left in the table rather than
    // decremented past zero.
    if (object->referenceCount == 0) {
      AddFaultLocked(FaultKind::kBadObject, "NPN_ReleaseObject on " + DescribeObjectLocked(object) +
                                                " whose reference count was overwritten with 0");
      return;
    }
    // Only the release that reaches 0 removes the object and counts it as deallocated: created at
    // 1, retained to 2, the first release leaves 1 and the second frees it.
    if (--object->referenceCount > 0) return;
    cls = it->second.cls;
    // The entry is erased before deallocate runs, so an NPN call on this object from inside
    // deallocate sees it as not live.
    objects_.erase(it);
    ++deallocated_[cls];
  }
  // Outside the lock: deallocate may release further objects.
  if (cls->deallocate) {
    cls->deallocate(object);
  } else {
    std::free(object);
  }
}

bool FakeBrowser::IsLiveObject(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.count(object) != 0;
}

uint32_t FakeBrowser::RefCount(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  // The count is read from the object only while it is live; a freed or unknown pointer gives 0
  // without being dereferenced.
  return objects_.count(object) ? object->referenceCount : 0;
}

size_t FakeBrowser::LiveObjects() const {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.size();
}

size_t FakeBrowser::CreatedObjects(const NPClass* cls) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = created_.find(cls);
  return it == created_.end() ? 0 : it->second;
}

size_t FakeBrowser::DeallocatedObjects(const NPClass* cls) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = deallocated_.find(cls);
  return it == deallocated_.end() ? 0 : it->second;
}

void FakeBrowser::FailObjectCreation(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  failObjectCreation_ = on;
}

// testRefs counts references held by the test's ObjectRef wrappers; a decrease at 0 is ignored, so
// the ±1 steps used in this file never take it below 0.
void FakeBrowser::AdjustTestRefs(const NPObject* object, int delta) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = objects_.find(object);
  if (it == objects_.end()) {
    AddFaultLocked(FaultKind::kBadObject, "the test took or gave up a reference on " +
                                              Pointer(object) + ", which is not a live object");
    return;
  }
  if (delta < 0 && it->second.testRefs == 0) return;
  it->second.testRefs += delta;
}

// Needs mu_ held. Builds text like "object #3 (<pointer>, script function, instance #1)": script
// objects show their kind, others their class pointer, and the instance part appears only while
// the owning NPP is still in instances_.
std::string FakeBrowser::DescribeObjectLocked(const NPObject* object) const {
  auto it = objects_.find(object);
  if (it == objects_.end()) return "object " + Pointer(object);
  const ObjectInfo& info = it->second;
  std::string text = "object #" + std::to_string(info.serial) + " (" + Pointer(object) + ", ";
  if (info.cls == ScriptObjectClass()) {
    text += static_cast<const RecordingObject*>(object)->kind;
  } else {
    text += "class " + Pointer(info.cls);
  }
  auto instance = instances_.find(info.npp);
  if (instance != instances_.end())
    text += ", instance #" + std::to_string(instance->second.number);
  return text + ")";
}

ScriptFunction FakeBrowser::NewScriptFunction(NPP npp) {
  NPObject* object = CreateObject(npp, ScriptObjectClass());
  // A failed creation yields a ScriptFunction around an empty ref, on which OnCall and SetResult
  // do nothing.
  if (!object) return ScriptFunction(ObjectRef());
  static_cast<RecordingObject*>(object)->kind = "script function";
  // The creation reference passes to the returned wrapper, so it is marked as a test reference
  // instead of being retained again.
  AdjustTestRefs(object, +1);
  return ScriptFunction(ObjectRef(object, id_));
}

std::vector<ScriptCall> FakeBrowser::CallsOn(const NPObject* object) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy taken under the lock; an object that is not live or not of the script class
  // gives an empty list.
  if (!objects_.count(object) || object->_class != ScriptObjectClass()) return {};
  return static_cast<const RecordingObject*>(object)->calls;
}

std::vector<ScriptCall> ScriptFunction::Calls() const {
  FakeBrowser* b = FakeBrowser::Current();
  // With no current browser the list is empty.
  return b ? b->CallsOn(ref_.get()) : std::vector<ScriptCall>();
}

void ScriptFunction::OnCall(std::function<void(const ScriptCall&)> hook) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!b || !ref_) return;
  // The hook is stored in the object under the same mutex that CallsOn holds while copying the
  // calls.
  std::lock_guard<std::mutex> lock(b->mu_);
  static_cast<RecordingObject*>(ref_.get())->hook = std::move(hook);
}

void ScriptFunction::SetResult(bool succeeds) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!b || !ref_) return;
  std::lock_guard<std::mutex> lock(b->mu_);
  static_cast<RecordingObject*>(ref_.get())->result = succeeds;
}

// --- ObjectRef / ScopedVariant --------------------------------------------------

ObjectRef ObjectRef::Adopt(NPObject* object) {
  FakeBrowser* b = FakeBrowser::Current();
  // Adopt takes over a reference the caller already owns: it marks a test reference but leaves the
  // reference count as is.
  if (!object || !b) return ObjectRef();
  b->AdjustTestRefs(object, +1);
  return ObjectRef(object, b->id());
}

ObjectRef ObjectRef::Retain(NPObject* object) {
  FakeBrowser* b = FakeBrowser::Current();
  if (!object || !b) return ObjectRef();
  // Retain adds a real reference and marks it as the test's, so reset later undoes both.
  b->RetainObject(object);
  b->AdjustTestRefs(object, +1);
  return ObjectRef(object, b->id());
}

ObjectRef::ObjectRef(ObjectRef&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), browserId_(other.browserId_) {}

ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept {
  if (this != &other) {
    // The target first releases what it held; the self-move check keeps a ref from releasing the
    // object it is about to keep.
    reset();
    object_ = std::exchange(other.object_, nullptr);
    browserId_ = other.browserId_;
  }
  return *this;
}

void ObjectRef::reset() {
  NPObject* object = std::exchange(object_, nullptr);
  FakeBrowser* b = FakeBrowser::Current();
  // With no current browser, or a current one with another id, the pointer is dropped without a
  // release, since that browser does not track it.
  if (!object || !b || b->id() != browserId_) return;
  // testRefs is lowered before the release, because a release to 0 erases the entry and a later
  // AdjustTestRefs would record a fault.
  b->AdjustTestRefs(object, -1);
  b->ReleaseObject(object);
}

NPObject* ObjectRef::Detach() {
  // Hands the reference to the caller: the test stops counting it but the reference count is
  // unchanged, so the caller now owns one reference.
  NPObject* object = std::exchange(object_, nullptr);
  FakeBrowser* b = FakeBrowser::Current();
  if (object && b && b->id() == browserId_) b->AdjustTestRefs(object, -1);
  return object;
}

void ScopedVariant::reset() {
  if (FakeBrowser* b = FakeBrowser::Current()) {
    // Releases through the browser's own releasevariantvalue entry, the one a plug-in calls; with
    // no current browser the value is not released, but the variant is still reset to Void.
    b->BrowserFuncs()->releasevariantvalue(&variant_);
  }
  variant_ = VoidVariant();
}

NPObject* FakeBrowser::WindowObject(NPP npp) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = instances_.find(npp);
    // Unknown and destroyed instances get no window object; once created, the window is cached and
    // later calls return the same pointer without adding a reference.
    if (it == instances_.end() || !it->second.live) return nullptr;
    if (it->second.window) return it->second.window;
  }
  NPObject* window = CreateObject(npp, ScriptObjectClass());
  if (!window) return nullptr;
  static_cast<RecordingObject*>(window)->kind = "window object";
  std::lock_guard<std::mutex> lock(mu_);
  // The instance entry keeps the creation reference; the caller gets the pointer without a
  // reference of its own.
  instances_[npp].window = window;
  return window;
}

NPClass* FakeBrowser::LiveClassOf(NPObject* object, const char* operation) {
  // Gives the class only for a live object and null, after recording a fault, for anything else,
  // so callers dispatch only through classes of live objects.
  return CheckObject(object, operation) ? object->_class : nullptr;
}

}  // namespace corvelle::test
