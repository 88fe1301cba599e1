#include "channel/EventTargets.h"

#include <condition_variable>
#include <mutex>

namespace NSPlCorvelle {

namespace {

struct List {
  std::mutex mutex;
  std::condition_variable left;  // a call left an object and none is inside it now
  EventTargets::Place* first = nullptr;
};

List& TheList() {
  // Never destroyed: the library's thread may still look an object up while
  // the process exits.
  static List* const list = new List;
  return *list;
}

}  // namespace

// The objects are few (one per plug-in instance) and found by walking the
// list; every place on it is a member of a live object.

void EventTargets::Add(const void* object, Place& place) noexcept {
  if (object == nullptr) return;
  List& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  if (place.object_ != nullptr) return;
  place.object_ = object;
  place.inside_ = 0;
  place.previous_ = nullptr;
  place.next_ = list.first;
  if (list.first != nullptr) list.first->previous_ = &place;
  list.first = &place;
}

void EventTargets::Remove(Place& place, std::chrono::steady_clock::duration reportAfter,
                          void (*report)()) noexcept {
  List& list = TheList();
  std::unique_lock<std::mutex> lock(list.mutex);
  if (place.object_ == nullptr) return;
  // A call inside waits for no lock that the removing thread holds (the
  // library's thread waits for the log lock only briefly), so it finishes on
  // its own; the object must stay until it has.  A wait that lasts is said
  // once, with the list's lock let go: the report logs, and logging calls
  // into the library, whose thread may be the one inside.
  if (!list.left.wait_for(lock, reportAfter, [&] { return place.inside_ == 0; })) {
    if (report != nullptr) {
      lock.unlock();
      report();
      lock.lock();
    }
    list.left.wait(lock, [&] { return place.inside_ == 0; });
  }
  if (place.previous_ != nullptr) {
    place.previous_->next_ = place.next_;
  } else {
    list.first = place.next_;
  }
  if (place.next_ != nullptr) place.next_->previous_ = place.previous_;
  place.object_ = nullptr;
  place.previous_ = nullptr;
  place.next_ = nullptr;
}

unsigned EventTargets::Count() noexcept {
  List& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  unsigned count = 0;
  for (const Place* place = list.first; place != nullptr; place = place->next_) ++count;
  return count;
}

unsigned EventTargets::CallsInside(const void* object) noexcept {
  List& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (const Place* place = list.first; place != nullptr; place = place->next_) {
    if (place->object_ == object) return place->inside_;
  }
  return 0;
}

bool EventTargets::Enter(const void* object) noexcept {
  List& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (Place* place = list.first; place != nullptr; place = place->next_) {
    if (place->object_ == object) {
      ++place->inside_;
      return true;
    }
  }
  return false;
}

void EventTargets::Leave(const void* object) noexcept {
  List& list = TheList();
  std::lock_guard<std::mutex> lock(list.mutex);
  for (Place* place = list.first; place != nullptr; place = place->next_) {
    if (place->object_ == object) {
      if (--place->inside_ == 0) list.left.notify_all();
      return;
    }
  }
}

}  // namespace NSPlCorvelle
