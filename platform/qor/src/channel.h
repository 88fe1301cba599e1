// The library side of one CQorPluginWrapper's connection: the Connection that
// backends see, and the gate that keeps OnEvent calls away from a closed or
// destroyed wrapper.
#ifndef QOR_SRC_CHANNEL_H
#define QOR_SRC_CHANNEL_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qor/standin.h"

namespace qor {
namespace detail {

class Channel final : public standin::Connection, public std::enable_shared_from_this<Channel> {
 public:
  explicit Channel(CQorPluginWrapper* owner);

  int Id() const override { return id_; }
  void RaiseEvent(int type, std::string param1, std::string param2) override;

  // Lets events through from now on.  Events raised while the channel was
  // shut stay dropped.
  void Open();
  // Lets no further OnEvent start, drops what is still queued, and waits for
  // an OnEvent of this channel that is running on another thread to return.
  // Called on the event thread from inside OnEvent it does not wait (the call
  // in flight is the caller's own).
  void Shut();

  // Runs on the event thread: calls the owner's OnEvent unless the channel
  // has been shut (or shut and reopened) since the event was raised.
  void Deliver(std::uint64_t generation, int type, std::string param1, std::string param2);

 private:
  const int id_;
  CQorPluginWrapper* const owner_;

  std::mutex mutex_;
  std::condition_variable idle_;
  bool shut_ = true;              // no Open yet, or closed
  std::uint64_t generation_ = 0;  // counts Opens; stamps raised events
  bool delivering_ = false;       // an OnEvent of this channel is running
  std::thread::id delivering_thread_;
};

}  // namespace detail
}  // namespace qor

#endif  // QOR_SRC_CHANNEL_H
