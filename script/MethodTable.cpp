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

// The name and the call of the service operation `method`, whose further
// arguments (after the null context) are read from the call frame `f`.  The
// operation's name is the script method's name.
// clang-format off
#define OPERATION(method, ...) \
  #method, [](S& s, [[maybe_unused]] F& f) { return s.method(nullptr, ##__VA_ARGS__); }
// clang-format on

// In identifier order.  Buffer sizes are the operations' own output sizes.
constexpr MethodDescriptor kMethods[] = {
    {CountRule::kAny, Args(InfoSelector()), BufferResult(kPluginInfoOutputSize),
     MissingServiceRule::kSkipOperation,
     OPERATION(GetPluginInfo, static_cast<_PL_CMN_INFO>(f.Integer(0)), f.Buffer())},
    {kExact, Args(Text(kLenient), Text(kLenient)), IntegerResult(), kNeedsService,
     OPERATION(Initialize, f.Text(0), f.Text(1))},
    {kExact, Args(), IntegerResult(), kNeedsService, OPERATION(Finalize)},
    {kExact, Args(NumberOrText(kLenient), NumberOrText(kLenient), NumberOrText(kLenient)),
     IntegerResult(), kNeedsService, OPERATION(SetOption, f.Text(0), f.Text(1), f.Text(2))},
    {kExact, Args(NumberOrText(kLenient)), IntegerResult(), kNeedsService,
     OPERATION(SetUserPreference, f.Text(0))},
    {kExact,
     Args(NumberOrText(kStrictAbort), NumberOrText(kAbortAfterEarlier), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     BufferResult(kCategoryOutputSize), kNeedsService,
     OPERATION(GetCategory, f.Text(0), f.Text(1), f.Text(2), f.Text(3), f.Buffer())},
    {kExact, Args(Text(kSilent)), IntegerResult(), kNeedsService,
     OPERATION(StartCorvelle, f.Text(0))},
    {kExact, Args(), IntegerResult(), kNeedsService, OPERATION(StopCorvelle)},
    {kExact,
     Args(NumberOrText(kStrict), NumberOrText(kAbortAfterEarlier), NumberOrText(kAbortAfterEarlier),
          NumberOrText(kStrict), NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     OPERATION(SyncDB, f.Text(0), f.Text(1), f.Text(2), f.Text(3), f.Text(4))},
    {kExact, Args(Integer()), IntegerResult(), kNeedsService, OPERATION(RemoveDB, f.Integer(0))},
    {kExact, Args(Text(kSilent)), BufferResult(kAddBookmarkOutputSize), kNeedsService,
     OPERATION(AddBookmark, f.Text(0), f.Buffer())},
    {kExact,
     Args(NumberOrText(kStrictAbort), NumberOrText(kStrict), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     OPERATION(DeleteBookmark, f.Text(0), f.Text(1), f.Text(2), f.Text(3))},
    {kExact,
     Args(NumberOrText(kStrict), NumberOrText(kStrict), NumberOrText(kStrict),
          NumberOrText(kStrict)),
     IntegerResult(), kNeedsService,
     OPERATION(UpdateBookmark, f.Text(0), f.Text(1), f.Text(2), f.Text(3))},
    {kExact, Args(), BufferResult(kBookmarkNumOutputSize), kNeedsService,
     OPERATION(GetBookmarkNum, f.Buffer())},
    {kExact, Args(), StringResult(), kNeedsService, OPERATION(GetBookmarkInfo, f.String())},
    {kExact, Args(Text(kLenient)), StringResult(), kNeedsService,
     OPERATION(SearchBookmarkInfo, f.Text(0), f.String())},
    {kExact, Args(), StringResult(), kNeedsService, OPERATION(GetEntityInfo, f.String())},
    {kExact, Args(), BufferResult(kEpochTimeOutputSize), kNeedsService,
     OPERATION(GetEpochTime, f.Buffer())},
    {kExact, Args(NumberOrDigits()), BufferResult(kLocalTimeOutputSize), kNeedsService,
     OPERATION(GetLocalTime, f.Integer(0), f.Buffer())},
    {kExact, Args(), BufferResult(kUPnPDeviceInfoOutputSize), kNeedsService,
     OPERATION(GetUPnPDeviceInfo, f.Buffer())},
    {kExact, Args(), BufferResult(kProgramInfoOutputSize), kNeedsService,
     OPERATION(GetProgramInfo, f.Buffer())},
    {kExact, Args(), IntegerResult(), kNeedsService, OPERATION(StartUPnP)},
    {kExact, Args(), IntegerResult(), kNeedsService, OPERATION(StopUPnP)},
};

#undef OPERATION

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
