// The service objects that the library's thread may call OnEvent on, with how
// many of those calls are inside each.
//
// The library may make a call it decided on before Close() while the
// object's destructors run, after they have run even, as long as its own
// destructor has not returned.  Such a call must not read the object: its
// members may already be destroyed.  So OnEvent looks its object up here by
// address alone and reads nothing of it unless it is still listed; the
// destructor waits until no call is inside and takes the object off the list
// in one step, under the list's lock.  A call inside never waits for the
// thread that removes (see Remove), so the wait has an end.
#ifndef CORVELLE_CHANNEL_EVENTTARGETS_H
#define CORVELLE_CHANNEL_EVENTTARGETS_H

#include <chrono>

namespace NSPlCorvelle {

class EventTargets {
 public:
  // A place on the list, kept in the listed object itself, so that listing
  // allocates nothing.  Only the list touches its fields, under its lock.
  class Place {
   public:
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

   private:
    friend class EventTargets;
    const void* object_ = nullptr;  // null: not listed
    Place* previous_ = nullptr;
    Place* next_ = nullptr;
    unsigned inside_ = 0;  // calls counted in by Enter and not yet left
  };

  // Counts one call inside `object` for as long as it lives, when `object`
  // is listed.  Converts to false when it is not: the call must then return
  // without reading anything of the object.
  class Inside {
   public:
    explicit Inside(const void* object) noexcept : object_(object), entered_(Enter(object)) {}
    ~Inside() {
      if (entered_) Leave(object_);
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    explicit operator bool() const noexcept { return entered_; }

   private:
    const void* object_;
    bool entered_;
  };

  // Lists `object`, whose `place` is one of its own members.  Before any call
  // on it can come; a listed place is left unchanged.
  static void Add(const void* object, Place& place) noexcept;

  // Waits until no call is inside the object of `place` and takes it off the
  // list: from then on Inside finds it no more.  Later calls change nothing.
  // When the wait passes `reportAfter`, `report` (when not null) is called
  // once, without the list's lock, and the wait goes on: the object must not
  // go while a call still reads it.
  static void Remove(Place& place, std::chrono::steady_clock::duration reportAfter,
                     void (*report)() = nullptr) noexcept;

  // Listed objects, and calls inside `object` (0 when it is not listed).
  static unsigned Count() noexcept;
  static unsigned CallsInside(const void* object) noexcept;

 private:
  static bool Enter(const void* object) noexcept;
  static void Leave(const void* object) noexcept;
};

}  // namespace NSPlCorvelle

#endif  // CORVELLE_CHANNEL_EVENTTARGETS_H
