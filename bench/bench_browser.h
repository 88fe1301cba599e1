// A minimal NPAPI host for the benchmarks: the browser functions the plug-in
// calls, implemented as a real browser would for speed (NPN_MemAlloc is plain
// malloc, objects are reference counted, identifiers are interned once) and
// without the unit tests' bookkeeping.  It only counts what it hands out.
//
// The plug-in is linked into the benchmark program; one BenchBrowser exists at
// a time.  NPN_PluginThreadAsyncCall may come from any thread; the calls are
// queued and run on the thread that calls RunAsyncCalls, which plays the
// browser's plug-in thread.
#ifndef CORVELLE_BENCH_BENCH_BROWSER_H
#define CORVELLE_BENCH_BENCH_BROWSER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

namespace corvelle::bench {

class BenchBrowser {
 public:
  // Called with the arguments of a call on a function object.
  using Function = std::function<void(const NPVariant* args, uint32_t count)>;
  // Called with the script text that NPN_Evaluate received for a global function.
  using Global = std::function<void(const char* script, uint32_t length)>;

  BenchBrowser();
  ~BenchBrowser();
  BenchBrowser(const BenchBrowser&) = delete;
  BenchBrowser& operator=(const BenchBrowser&) = delete;

  // A new instance of the plug-in (NPP_New and a window), or null.
  NPP NewInstance();
  // NPP_Destroy; the handle is freed.  Queued async calls for it are dropped.
  void DestroyInstance(NPP npp);
  // The instance's scriptable object; the browser holds one reference until
  // the instance is destroyed.
  NPObject* ScriptableObject(NPP npp);

  static NPIdentifier Id(const char* name);
  // NPN_ReleaseVariantValue, for results the plug-in hands over.
  static void ReleaseVariantValue(NPVariant* variant);

  // A script function object; the browser keeps it alive until it is destroyed.
  NPObject* NewFunction(Function function);
  // A global function reached by name through NPN_Evaluate("name(...)").
  void DefineGlobal(const std::string& name, Global function);

  // Runs the queued async calls in order; when none is queued, waits up to
  // `wait` for one.  Returns how many ran.
  size_t RunAsyncCalls(std::chrono::microseconds wait);

  // NPN_MemAlloc blocks handed out and not yet freed, and handed out in all.
  static int64_t LiveMemAllocBlocks();
  static uint64_t MemAllocCount();

 private:
  struct AsyncCall {
    NPP npp;
    void (*function)(void*);
    void* data;
  };
  friend void QueueAsyncCall(NPP npp, void (*function)(void*), void* data);
  friend bool EvaluateScript(NPP, NPObject*, NPString*, NPVariant*);

  NPNetscapeFuncs browserFuncs_{};
  NPPluginFuncs pluginFuncs_{};
  NPObject* window_ = nullptr;
  std::vector<NPObject*> functions_;
  std::vector<std::pair<std::string, Global>> globals_;
  std::vector<std::pair<NPP, NPObject*>> scriptables_;  // the page's references

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<AsyncCall> calls_;
};

// Script arguments as a browser passes them: a String borrowing `text`
// (which must outlive it), and a number (QtWebKit passes every number as a
// Double).
inline NPVariant StringArg(const char* text) {
  NPVariant v;
  v.type = NPVariantType_String;
  v.value.stringValue.UTF8Characters = text;
  v.value.stringValue.UTF8Length = static_cast<uint32_t>(strlen(text));
  return v;
}

inline NPVariant NumberArg(double number) {
  NPVariant v;
  v.type = NPVariantType_Double;
  v.value.doubleValue = number;
  return v;
}

}  // namespace corvelle::bench

#endif  // CORVELLE_BENCH_BENCH_BROWSER_H
