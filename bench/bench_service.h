// The service side of the benchmarks: a backend that answers each command
// with a constant at once, and a plain libQor client for the library call
// alone.
#ifndef CORVELLE_BENCH_BENCH_SERVICE_H
#define CORVELLE_BENCH_BENCH_SERVICE_H

#include <qor/qor.h>
#include <qor/standin.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvelle::bench {

// Answers each command with a fixed text; remembers the channel opened last
// so that events can be raised on it.
class ConstantBackend : public qor::standin::ServiceBackend {
 public:
  void SetAnswer(const std::string& command, std::string answer) {
    answers_[command] = std::move(answer);
  }
  bool Open(qor::standin::Connection& connection, const std::string&, const std::string&,
            const std::string&) override {
    connection_.store(&connection);
    return true;
  }
  std::string Execute(qor::standin::Connection&, const std::string& command,
                      const std::vector<std::string>&) override {
    auto found = answers_.find(command);
    return found != answers_.end() ? found->second : "I0";
  }
  void Close(qor::standin::Connection& connection) override {
    qor::standin::Connection* expected = &connection;
    connection_.compare_exchange_strong(expected, nullptr);
  }
  void RaiseEvent(int type, std::string param1, std::string param2) {
    qor::standin::Connection* connection = connection_.load();
    if (connection != nullptr) connection->RaiseEvent(type, std::move(param1), std::move(param2));
  }

 private:
  std::map<std::string, std::string> answers_;  // written before the instance opens
  std::atomic<qor::standin::Connection*> connection_{nullptr};
};

// A plain libQor client, for the library call alone.
class PlainClient : public qor::CQorPluginWrapper {
 public:
  PlainClient() : qor::CQorPluginWrapper(qor::CClientAppFactory::QOR_CLIENT_TYPE_PLUGIN) {
    Open("Corvelle", "1.0", "Corvelle|bench|/bench");
  }
  ~PlainClient() override { Close(); }
};

}  // namespace corvelle::bench

#endif  // CORVELLE_BENCH_BENCH_SERVICE_H
