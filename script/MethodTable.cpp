#include "script/MethodTable.h"

#include <iterator>

#include "script/CallFrame.h"

namespace NSPlCorvelle {

namespace {

constexpr WrongTypeRule kSilent = WrongTypeRule::kSilent;
constexpr WrongTypeRule kLenient = WrongTypeRule::kLenient;
constexpr WrongTypeRule kStrict = WrongTypeRule::kStrict;
constexpr WrongTypeRule kStrictAbort = WrongTypeRule::kStrictAbort;

// GetCategory's second and SyncDB's second and third arguments: a wrong type
// logs "Invoke:: Invalid Argument!" and releases the copies of the earlier
// arguments.  The call then ends with false, as a strict-abort does: going on
// would send a command whose earlier parameters the script did pass but the
// service would receive as "", i.e. a command the page never asked for.
// Ending the call also means that no released copy can reach the operation or
// be released a second time (the frame owns each copy once).
constexpr WrongTypeRule kAbortAfterEarlier = WrongTypeRule::kStrictAbort;

constexpr ArgumentSpec Text(WrongTypeRule wrongType) {
  return {ArgumentRule::kText, wrongType};
}
constexpr ArgumentSpec NumberOrText(WrongTypeRule wrongType) {
  return {ArgumentRule::kNumberOrText, wrongType};
}
constexpr ArgumentSpec Integer() {
  return {ArgumentRule::kInteger, kSilent};
}
constexpr ArgumentSpec NumberOrDigits() {
  return {ArgumentRule::kNumberOrDigits, kSilent};
}
constexpr ArgumentSpec InfoSelector() {
  return {ArgumentRule::kInfoSelector, kSilent};
}

template <typename... Specs>
constexpr ArgumentList Args(Specs... specs) {
  static_assert(sizeof...(Specs) <= kMaxArguments, "too many argument positions");
  return ArgumentList{static_cast<uint8_t>(sizeof...(Specs)), {specs...}};
}

constexpr ResultSpec IntegerResult() {
  return {ResultRule::kInteger, 0};
}
constexpr ResultSpec BufferResult(size_t size) {
  return {ResultRule::kBufferText, static_cast<uint16_t>(size)};
}
constexpr ResultSpec StringResult() {
  return {ResultRule::kStringObjectText, 0};
}

constexpr CountRule kExact = CountRule::kExact;
constexpr MissingServiceRule kNeedsService = MissingServiceRule::kRefuseCall;

using S = CPlCorvelle;
using F = CallFrame;

// In identifier order.  Buffer sizes are the operations' own output sizes.
constexpr MethodDescriptor kMethods[] = {
    {"GetPluginInfo", CountRule::kAny, Args(InfoSelector()), BufferResult(kPluginInfoOutputSize),
     MissingServiceRule::kSkipOperation,
     [](S& s, F& f) {
       return s.GetPluginInfo(nullptr, static_cast<_PL_CMN_INFO>(f.Integer(0)), f.Buffer());
     }},
    {"Initialize", kExact, Args(Text(kLenient), Text(kLenient)), IntegerResult(), kNeedsService,
     [](S& s, F& f) { return s.Initialize(nullptr, f.Text(0), f.Text(1)); }},
    {"Finalize", kExact, Args(), IntegerResult(), kNeedsService,
     [](S& s, F&) { return s.Finalize(nullptr); }},
    {"SetOption", kExact,
     Args(NumberOrText(kLenient), NumberOrText(kLenient), NumberOrText(kLenient)), IntegerResult(),
     kNeedsService,
     [](S& s, F& f) { return s.SetOption(nullptr, f.Text(0), f.Text(1), f.Text(2)); }},
    {"SetUserPreference", kExact, Args(NumberOrText(kLenient)), IntegerResult(), kNeedsService,
     [](S& s, F& f) { return s.SetUserPreference(nullptr, f.Text(0)); }},
    {"GetCategory", kExact,
     Args(NumberOrText(kStrictAbort), NumberOrText(kAbortAfterEarlier), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     BufferResult(kCategoryOutputSize), kNeedsService,
     [](S& s, F& f) {
       return s.GetCategory(nullptr, f.Text(0), f.Text(1), f.Text(2), f.Text(3), f.Buffer());
     }},
    {"StartCorvelle", kExact, Args(Text(kSilent)), IntegerResult(), kNeedsService,
     [](S& s, F& f) { return s.StartCorvelle(nullptr, f.Text(0)); }},
    {"StopCorvelle", kExact, Args(), IntegerResult(), kNeedsService,
     [](S& s, F&) { return s.StopCorvelle(nullptr); }},
    {"SyncDB", kExact,
     Args(NumberOrText(kStrict), NumberOrText(kAbortAfterEarlier), NumberOrText(kAbortAfterEarlier),
          NumberOrText(kStrict), NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     [](S& s, F& f) {
       return s.SyncDB(nullptr, f.Text(0), f.Text(1), f.Text(2), f.Text(3), f.Text(4));
     }},
    {"RemoveDB", kExact, Args(Integer()), IntegerResult(), kNeedsService,
     [](S& s, F& f) { return s.RemoveDB(nullptr, f.Integer(0)); }},
    {"AddBookmark", kExact, Args(Text(kSilent)), BufferResult(kAddBookmarkOutputSize),
     kNeedsService, [](S& s, F& f) { return s.AddBookmark(nullptr, f.Text(0), f.Buffer()); }},
    {"DeleteBookmark", kExact,
     Args(NumberOrText(kStrictAbort), NumberOrText(kStrict), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     [](S& s, F& f) {
       return s.DeleteBookmark(nullptr, f.Text(0), f.Text(1), f.Text(2), f.Text(3));
     }},
    {"UpdateBookmark", kExact,
     Args(NumberOrText(kStrict), NumberOrText(kStrict), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     [](S& s, F& f) {
       return s.UpdateBookmark(nullptr, f.Text(0), f.Text(1), f.Text(2), f.Text(3));
     }},
    {"GetBookmarkNum", kExact, Args(), BufferResult(kBookmarkNumOutputSize), kNeedsService,
     [](S& s, F& f) { return s.GetBookmarkNum(nullptr, f.Buffer()); }},
    {"GetBookmarkInfo", kExact, Args(), StringResult(), kNeedsService,
     [](S& s, F& f) { return s.GetBookmarkInfo(nullptr, f.String()); }},
    {"SearchBookmarkInfo", kExact, Args(Text(kLenient)), StringResult(), kNeedsService,
     [](S& s, F& f) { return s.SearchBookmarkInfo(nullptr, f.Text(0), f.String()); }},
    {"GetEntityInfo", kExact, Args(), StringResult(), kNeedsService,
     [](S& s, F& f) { return s.GetEntityInfo(nullptr, f.String()); }},
    {"GetEpochTime", kExact, Args(), BufferResult(kEpochTimeOutputSize), kNeedsService,
     [](S& s, F& f) { return s.GetEpochTime(nullptr, f.Buffer()); }},
    {"GetLocalTime", kExact, Args(NumberOrDigits()), BufferResult(kLocalTimeOutputSize),
     kNeedsService, [](S& s, F& f) { return s.GetLocalTime(nullptr, f.Integer(0), f.Buffer()); }},
    {"GetUPnPDeviceInfo", kExact, Args(), BufferResult(kUPnPDeviceInfoOutputSize), kNeedsService,
     [](S& s, F& f) { return s.GetUPnPDeviceInfo(nullptr, f.Buffer()); }},
    {"GetProgramInfo", kExact, Args(), BufferResult(kProgramInfoOutputSize), kNeedsService,
     [](S& s, F& f) { return s.GetProgramInfo(nullptr, f.Buffer()); }},
    {"StartUPnP", kExact, Args(), IntegerResult(), kNeedsService,
     [](S& s, F&) { return s.StartUPnP(nullptr); }},
    {"StopUPnP", kExact, Args(), IntegerResult(), kNeedsService,
     [](S& s, F&) { return s.StopUPnP(nullptr); }},
};

static_assert(std::size(kMethods) == kMethodCount, "one descriptor per script method");

constexpr bool BuffersFit() {
  for (const MethodDescriptor& method : kMethods) {
    if (method.result.bufferSize > kLargestResultBuffer) return false;
  }
  return true;
}
static_assert(BuffersFit(), "a result buffer is larger than the call frame's");

}  // namespace

const MethodDescriptor& MethodAt(int index) {
  return kMethods[index];
}

}  // namespace NSPlCorvelle
