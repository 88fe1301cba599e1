#include "simulator/service.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <optional>
#include <nlohmann/json.hpp>
#include <utility>

namespace corvelle {
namespace sim {

using Json = nlohmann::ordered_json;
using SteadyClock = std::chrono::steady_clock;
using Params = std::vector<std::string>;

namespace {

constexpr char kError[] = "E";
constexpr char kDone[] = "I0";
constexpr char kNotFound[] = "I-1";
// The longest "GetLocalTime" answer text: far more than any format of the
// scenario's 100 bytes can expand to.
constexpr std::size_t kMaxLocalTimeBytes = 64 * 1024;

// Answers that need no state, for commands the scenario does not answer.
const std::map<std::string, std::string>& FixedAnswers() {
  static const std::map<std::string, std::string> answers = {
      {"SetAppInfo", kDone},        {"Initialize", kDone},
      {"Finalize", kDone},          {"SetOption", kDone},
      {"SetUserPreference", kDone}, {"StartCorvelle", kDone},
      {"StopCorvelle", kDone},      {"SyncDB", kDone},
      {"RemoveDB", kDone},          {"StartUPnP", kDone},
      {"StopUPnP", kDone},          {"GetCategory", "A[]"},
      {"GetEntityInfo", "A[]"},     {"GetProgramInfo", "A{}"},
      {"GetUPnPDeviceInfo", "A[]"}};
  return answers;
}

const std::string& Param(const Params& params, std::size_t index) {
  static const std::string empty;
  return index < params.size() ? params[index] : empty;
}

bool Matches(const Rule& rule, const Params& params) {
  for (const auto& [index, text] : rule.match) {
    if (static_cast<std::size_t>(index) >= params.size() || params[index] != text) return false;
  }
  return true;
}

// The bookmark id in a parameter: decimal digits only.
bool ParseId(const std::string& text, int* id) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *id = std::atoi(text.c_str());
  return true;
}

}  // namespace

std::string RedactCredential(const std::string& credential) {
  const std::size_t first = credential.find('|');
  const std::size_t last = credential.rfind('|');
  if (first == std::string::npos || first == last) return "********";
  return credential.substr(0, first + 1) + "********" + credential.substr(last);
}

Service::Service(Scenario scenario, std::unique_ptr<Journal> journal)
    : Service(std::move(scenario), std::move(journal), std::string()) {}

Service::Service(Scenario scenario, std::unique_ptr<Journal> journal, std::string failure)
    : scenario_(std::move(scenario)),
      failure_(std::move(failure)),
      journal_(std::move(journal)),
      started_(SteadyClock::now()),
      clockStarted_(started_) {
  for (const std::string& text : scenario_.bookmarks) {
    bookmarks_.push_back(Bookmark{++lastBookmarkId_, text});
  }
  Json record = {{"kind", "service"}, {"scenario", scenario_.source}};
  if (!failure_.empty()) record["error"] = failure_;
  Record(std::move(record));
}

std::shared_ptr<Service> Service::Failed(std::string error, std::unique_ptr<Journal> journal) {
  Scenario none;
  none.source = "none";
  return std::shared_ptr<Service>(
      new Service(std::move(none), std::move(journal), std::move(error)));
}

Service::~Service() {
  Shutdown();
}

void Service::Shutdown() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    timers_.clear();
    thread.swap(timerThread_);
  }
  timersChanged_.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

bool Service::Open(qor::standin::Connection& connection, const std::string& name,
                   const std::string& version, const std::string& credential) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record({{"kind", "open"},
          {"connection", connection.Id()},
          {"name", name},
          {"version", version},
          {"credential", RedactCredential(credential)}});
  open_[connection.Id()] = &connection;
  if (failure_.empty()) Trigger(connection, scenario_.onOpen);
  return true;
}

std::string Service::Execute(qor::standin::Connection& connection, const std::string& command,
                             const Params& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Rule* rule = nullptr;
  std::string answer = kError;
  if (failure_.empty()) {
    auto rules = scenario_.commands.find(command);
    if (rules != scenario_.commands.end()) {
      for (const Rule& candidate : rules->second) {
        if (Matches(candidate, params)) {
          rule = &candidate;
          break;
        }
      }
    }
    // Copied once: a conditional expression mixing the stored answer with a
    // built one would copy the stored one into a temporary first.
    if (rule != nullptr && rule->answer) {
      answer = *rule->answer;
    } else {
      answer = BuiltInAnswer(command, params);
    }
  }
  if (Recording()) {
    Record({{"kind", "execute"},
            {"connection", connection.Id()},
            {"command", command},
            {"params", params},
            {"answer", answer}});
  }
  if (rule != nullptr) {
    if (rule->cancelEvents) CancelTimers(connection.Id());
    Trigger(connection, rule->events);
  }
  return answer;
}

void Service::Close(qor::standin::Connection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record({{"kind", "close"}, {"connection", connection.Id()}});
  open_.erase(connection.Id());
  CancelTimers(connection.Id());
}

std::string Service::BuiltInAnswer(const std::string& command, const Params& params) {
  using Handler = std::string (Service::*)(const Params&);
  static const std::map<std::string, Handler> handlers = {
      {"AddBookmark", &Service::AddBookmark},
      {"DeleteBookmark", &Service::DeleteBookmark},
      {"UpdateBookmark", &Service::UpdateBookmark},
      {"GetBookmarkNum", &Service::BookmarkCount},
      {"GetBookmarkInfo", &Service::AllBookmarks},
      {"SearchBookmarkInfo", &Service::SearchBookmarks},
      {"GetEpochTime", &Service::EpochTime},
      {"GetLocalTime", &Service::LocalTime}};
  auto fixed = FixedAnswers().find(command);
  if (fixed != FixedAnswers().end()) return fixed->second;
  auto handler = handlers.find(command);
  if (handler != handlers.end()) return (this->*handler->second)(params);
  return kError;  // a command the service does not know
}

// AddBookmark(text): the new bookmark's id.
std::string Service::AddBookmark(const Params& params) {
  const std::string& text = Param(params, 0);
  if (text.empty() || bookmarks_.size() >= scenario_.bookmarkLimit) return kError;
  bookmarks_.push_back(Bookmark{++lastBookmarkId_, text});
  return "A" + std::to_string(lastBookmarkId_);
}

// DeleteBookmark(id, ...): 0, or -1 for an unknown id.
std::string Service::DeleteBookmark(const Params& params) {
  int id = 0;
  if (!ParseId(Param(params, 0), &id)) return kNotFound;
  for (auto it = bookmarks_.begin(); it != bookmarks_.end(); ++it) {
    if (it->id == id) {
      bookmarks_.erase(it);
      return kDone;
    }
  }
  return kNotFound;
}

// UpdateBookmark(id, text, ...): 0, or -1 for an unknown id.
std::string Service::UpdateBookmark(const Params& params) {
  const std::string& text = Param(params, 1);
  if (text.empty()) return kError;
  int id = 0;
  if (!ParseId(Param(params, 0), &id)) return kNotFound;
  for (Bookmark& bookmark : bookmarks_) {
    if (bookmark.id == id) {
      bookmark.text = text;
      return kDone;
    }
  }
  return kNotFound;
}

std::string Service::BookmarkCount(const Params&) {
  return "A" + std::to_string(bookmarks_.size());
}

std::string Service::AllBookmarks(const Params&) {
  return BookmarkList(std::string());
}

// SearchBookmarkInfo(query): the bookmarks whose text contains the query.
std::string Service::SearchBookmarks(const Params& params) {
  return BookmarkList(Param(params, 0));
}

// The bookmarks whose text contains `query` (all for an empty one), as a
// JSON array of {"id", "text"}.
std::string Service::BookmarkList(const std::string& query) const {
  Json list = Json::array();
  for (const Bookmark& bookmark : bookmarks_) {
    if (bookmark.text.find(query) != std::string::npos) {
      list.push_back({{"id", bookmark.id}, {"text", bookmark.text}});
    }
  }
  return "A" + list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t Service::EpochSeconds() const {
  const ClockSpec& clock = scenario_.clock;
  if (!clock.epoch) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  if (!clock.ticking) return *clock.epoch;
  return *clock.epoch +
         std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - clockStarted_)
             .count();
}

std::string Service::EpochTime(const Params&) {
  return "A" + std::to_string(EpochSeconds());
}

// The service gives the "GetLocalTime" parameter no meaning.
std::string Service::LocalTime(const Params&) {
  const ClockSpec& clock = scenario_.clock;
  std::tm parts{};
  std::time_t seconds = static_cast<std::time_t>(EpochSeconds());
  if (clock.utcOffsetMinutes) {
    seconds += static_cast<std::time_t>(*clock.utcOffsetMinutes) * 60;
    if (gmtime_r(&seconds, &parts) == nullptr) return kError;
  } else if (localtime_r(&seconds, &parts) == nullptr) {
    return kError;
  }
  // The buffer grows until the expansion fits: a format of a few bytes can
  // expand to hundreds ("%c" repeated).  strftime answers 0 both for "does
  // not fit" and for an empty expansion; the largest buffer tells them apart.
  std::string text;
  for (std::size_t size = 256; size <= kMaxLocalTimeBytes; size *= 4) {
    text.assign(size, '\0');
    const std::size_t length =
        std::strftime(&text[0], text.size(), clock.localTimeFormat.c_str(), &parts);
    if (length > 0 || size * 4 > kMaxLocalTimeBytes) {
      text.resize(length);
      break;
    }
  }
  return "A" + text;
}

void Service::Trigger(qor::standin::Connection& connection, const std::vector<EventSpec>& events) {
  if (events.empty()) return;  // most commands raise nothing
  const SteadyClock::time_point now = SteadyClock::now();
  const bool canSchedule = !shutDown_ && open_.count(connection.Id()) != 0;
  bool scheduled = false;
  for (const EventSpec& eventSpec : events) {
    int remaining = eventSpec.repeat;
    if (eventSpec.delay.count() == 0) {
      Raise(connection, eventSpec);
      if (remaining == 1) continue;
      if (remaining > 1) --remaining;
    }
    // Later raises need the connection to stay registered until they fall due.
    if (!canSchedule) continue;
    const auto due = eventSpec.delay.count() == 0 ? now + eventSpec.every : now + eventSpec.delay;
    timers_.emplace(due, Timer{connection.Id(), eventSpec, remaining});
    scheduled = true;
  }
  if (!scheduled) return;
  if (!timerThread_.joinable()) timerThread_ = std::thread(&Service::TimerLoop, this);
  timersChanged_.notify_all();
}

void Service::Raise(qor::standin::Connection& connection, const EventSpec& eventSpec,
                    bool byHand) {
  if (Recording()) {
    Json record = {{"kind", "event"},
                   {"connection", connection.Id()},
                   {"type", eventSpec.type},
                   {"param1", eventSpec.param1},
                   {"param2", eventSpec.param2}};
    if (byHand) record["by_hand"] = true;
    Record(std::move(record));
  }
  connection.RaiseEvent(eventSpec.type, eventSpec.param1, eventSpec.param2);
}

void Service::CancelTimers(int connection) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->second.connection == connection ? timers_.erase(it) : std::next(it);
  }
}

void Service::TimerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!shutDown_) {
    if (timers_.empty()) {
      timersChanged_.wait(lock);
      continue;
    }
    const SteadyClock::time_point due = timers_.begin()->first;
    if (SteadyClock::now() < due) {
      timersChanged_.wait_until(lock, due);
      continue;
    }
    Timer timer = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    auto connection = open_.find(timer.connection);
    if (connection == open_.end()) continue;
    Raise(*connection->second, timer.eventSpec);
    if (timer.remaining == 1) continue;
    if (timer.remaining > 1) --timer.remaining;
    timers_.emplace(due + timer.eventSpec.every, std::move(timer));
  }
}

void Service::Record(Json record) {
  if (listener_) {
    Json copy = record;
    copy["ms"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started_)
            .count();
    try {
      listener_(copy.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (...) {
      // A listener that fails loses its record; the service goes on.
    }
  }
  if (journal_) journal_->Write(std::move(record));
}

// ------------------------------------------------------------------ control

int Service::RaiseEvent(int type, const std::string& param1, const std::string& param2) {
  std::lock_guard<std::mutex> lock(mutex_);
  EventSpec eventSpec;
  eventSpec.type = type;
  eventSpec.param1 = param1;
  eventSpec.param2 = param2;
  for (const auto& [id, connection] : open_) Raise(*connection, eventSpec, /*byHand=*/true);
  return static_cast<int>(open_.size());
}

void Service::SetRecordListener(RecordListener listener) {
  RecordListener previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous = std::exchange(listener_, std::move(listener));
}

void Service::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Record({{"kind", "note"}, {"text", text}});
}

std::string Service::State() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json state = {{"scenario", scenario_.source},
                {"errors", failure_.empty() ? Json::array() : Json::array({failure_})},
                {"description", scenario_.description},
                {"channels", open_.size()},
                {"event_types", EventTypeNames()}};
  Json bookmarks = Json::array();
  for (const Bookmark& bookmark : bookmarks_) {
    bookmarks.push_back({{"id", bookmark.id}, {"text", bookmark.text}});
  }
  state["bookmarks"] = std::move(bookmarks);
  state["bookmark_limit"] = scenario_.bookmarkLimit;
  const ClockSpec& clock = scenario_.clock;
  Json clockState = {{"epoch", nullptr},
                     {"ticking", clock.ticking},
                     {"utc_offset_minutes", nullptr},
                     {"local_time_format", clock.localTimeFormat}};
  if (clock.epoch) clockState["epoch"] = *clock.epoch;
  if (clock.utcOffsetMinutes) clockState["utc_offset_minutes"] = *clock.utcOffsetMinutes;
  state["clock"] = std::move(clockState);
  state["epoch_time"] = EpochSeconds();
  const std::string local = LocalTime(Params());
  state["local_time"] = local.empty() ? std::string() : local.substr(1);
  return state.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Service::ChangeState(const std::string& change) {
  Json parsed = Json::parse(change, nullptr, false);
  if (!parsed.is_object()) return "the change must be a JSON object";
  std::optional<ClockSpec> clock;
  if (auto found = parsed.find("clock"); found != parsed.end()) {
    // A clock is read as a scenario's "clock" is, with the same checks.
    ScenarioResult read = ParseScenario(Json{{"clock", *found}}.dump(), "clock");
    if (!read.scenario) return read.error;
    clock = read.scenario->clock;
  }
  std::optional<std::vector<Bookmark>> bookmarks;
  if (auto found = parsed.find("bookmarks"); found != parsed.end()) {
    if (!found->is_array()) return "\"bookmarks\" must be an array of {\"id\", \"text\"}";
    bookmarks.emplace();
    for (const Json& item : *found) {
      const auto text = item.find("text");
      if (!item.is_object() || text == item.end() || !text->is_string() ||
          text->get_ref<const std::string&>().empty()) {
        return "every bookmark needs a non-empty \"text\"";
      }
      const auto id = item.find("id");
      const bool hasId = id != item.end() && !id->is_null();
      if (hasId && (!id->is_number_integer() || id->get<std::int64_t>() < 1 ||
                    id->get<std::int64_t>() > 999999999)) {
        return "a bookmark \"id\" must be an integer from 1 to 999999999";
      }
      const int wanted = hasId ? id->get<int>() : 0;
      for (const Bookmark& earlier : *bookmarks) {
        if (wanted != 0 && earlier.id == wanted) {
          return "bookmark id " + std::to_string(wanted) + " is given twice";
        }
      }
      bookmarks->push_back(Bookmark{wanted, text->get<std::string>()});
    }
  }
  for (const auto& item : parsed.items()) {
    if (item.key() != "clock" && item.key() != "bookmarks") {
      return "unknown key \"" + item.key() + "\" (expected one of: bookmarks, clock)";
    }
  }

  std::lock_guard<std::mutex> lock(mutex_);
  if (bookmarks) {
    if (bookmarks->size() > scenario_.bookmarkLimit) {
      return "more bookmarks than the limit of " + std::to_string(scenario_.bookmarkLimit);
    }
    int last = lastBookmarkId_;
    for (const Bookmark& bookmark : *bookmarks) last = std::max(last, bookmark.id);
    for (Bookmark& bookmark : *bookmarks) {
      if (bookmark.id == 0) bookmark.id = ++last;
    }
    bookmarks_ = std::move(*bookmarks);
    lastBookmarkId_ = last;
  }
  if (clock) {
    scenario_.clock = std::move(*clock);
    clockStarted_ = SteadyClock::now();
  }
  Record({{"kind", "note"}, {"text", "service state changed by hand"}, {"change", parsed}});
  return std::string();
}

std::vector<std::string> Service::LoadConfiguration(const std::string& path) {
  ScenarioResult loaded = LoadScenarioFile(path);
  if (!loaded.scenario) return loaded.errors;
  std::lock_guard<std::mutex> lock(mutex_);
  scenario_ = std::move(*loaded.scenario);
  failure_.clear();
  clockStarted_ = SteadyClock::now();
  Record({{"kind", "service"}, {"scenario", scenario_.source}, {"reloaded", true}});
  return {};
}

std::shared_ptr<Service> CreateServiceFromEnvironment() {
  std::unique_ptr<Journal> journal;
  if (const char* path = std::getenv("CORVELLE_JOURNAL"); path != nullptr && path[0] != '\0') {
    std::string error;
    journal = Journal::Create(path, &error);
    if (!journal) std::fprintf(stderr, "corvelle simulator: %s\n", error.c_str());
  }
  const char* path = std::getenv("CORVELLE_SCENARIO");
  if (path == nullptr || path[0] == '\0') {
    return std::make_shared<Service>(DefaultScenario(), std::move(journal));
  }
  ScenarioResult loaded = LoadScenarioFile(path);
  if (!loaded.scenario) {
    std::fprintf(stderr, "corvelle simulator: %s (every command will be answered with an error)\n",
                 loaded.error.c_str());
    return Service::Failed(std::move(loaded.error), std::move(journal));
  }
  return std::make_shared<Service>(std::move(*loaded.scenario), std::move(journal));
}

}  // namespace sim
}  // namespace corvelle
