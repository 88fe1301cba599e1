// What the simulated service's tests share: a connection that keeps the
// events raised on it, a service following a scenario text, temporary files
// and environment variables.
#ifndef CORVELLE_TESTS_SIMULATOR_SUPPORT_H
#define CORVELLE_TESTS_SIMULATOR_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "qor/standin.h"
#include "simulator/journal.h"
#include "simulator/scenario.h"
#include "simulator/service.h"

namespace corvelle::sim::testing_support {

constexpr auto kPatience = std::chrono::seconds(30);

struct RaisedEvent {
  int type;
  std::string param1;
  std::string param2;
  bool operator==(const RaisedEvent& other) const {
    return type == other.type && param1 == other.param1 && param2 == other.param2;
  }
};
inline void PrintTo(const RaisedEvent& event, std::ostream* out) {
  *out << "{" << event.type << ", \"" << event.param1 << "\", \"" << event.param2 << "\"}";
}

// A connection as the service sees it, keeping what it raises.
class FakeConnection : public qor::standin::Connection {
 public:
  explicit FakeConnection(int id) : id_(id) {}
  int Id() const override { return id_; }
  void RaiseEvent(int type, std::string param1, std::string param2) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(RaisedEvent{type, std::move(param1), std::move(param2)});
    }
    raised_.notify_all();
  }
  std::vector<RaisedEvent> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until at least `count` events have been raised.
  bool WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return raised_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
  }
  // Waits until an event with this first text is among all those raised so
  // far, however many others keep arriving around it.
  bool WaitForText(const std::string& param1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return raised_.wait_for(lock, kPatience, [&] {
      for (const RaisedEvent& event : events_) {
        if (event.param1 == param1) return true;
      }
      return false;
    });
  }

 private:
  const int id_;
  mutable std::mutex mutex_;
  std::condition_variable raised_;
  std::vector<RaisedEvent> events_;
};

inline std::vector<std::string> Four(std::string p1 = "0", std::string p2 = "0", std::string p3 = "0",
                              std::string p4 = "0") {
  return {std::move(p1), std::move(p2), std::move(p3), std::move(p4)};
}

// `count` copies of `text`, `separator` between them.
inline std::string Repeat(const std::string& text, int count, const std::string& separator) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += (i > 0 ? separator : "") + text;
  return repeated;
}

// A service following `text`, with an optional journal.
inline std::shared_ptr<Service> ServiceFor(const std::string& text,
                                    std::unique_ptr<Journal> journal = {}) {
  ScenarioResult result = ParseScenario(text, "test.json");
  EXPECT_TRUE(result.scenario.has_value()) << result.error;
  if (!result.scenario) return Service::Failed(result.error, std::move(journal));
  return std::make_shared<Service>(std::move(*result.scenario), std::move(journal));
}

class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_(testing::TempDir() + "corvelle_" + std::to_string(::getpid()) + "_" + name) {}
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) saved_ = old;
    hadValue_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (hadValue_) {
      setenv(name_, saved_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string saved_;
  bool hadValue_ = false;
};

}  // namespace corvelle::sim::testing_support

#endif  // CORVELLE_TESTS_SIMULATOR_SUPPORT_H
