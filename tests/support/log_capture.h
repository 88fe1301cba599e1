// Captures the PrintLog output of libQor for tests, and splits it into the
// plug-in's log groups: three calls per message,
//   "[<short name>(<n>)] "        location line
//   "[<signature>][<n>]<body>"     the message
//   "\n"
//
//   corvelle::test::LogCapture log;      // installed until scope end
//   ... code under test logs ...
//   EXPECT_EQ(log.Count(kGetCategorySignature, "Error!!!"), 1);
//   EXPECT_THAT(log.Groups(), testing::ElementsAre(corvelle::test::LogGroupIs(
//                                 kGetCategorySignature, "Error!!!")));
//   EXPECT_EQ(log.Groups().at(0).level, 4u);
#ifndef CORVELLE_TESTS_SUPPORT_LOG_CAPTURE_H
#define CORVELLE_TESTS_SUPPORT_LOG_CAPTURE_H

#include <gmock/gmock.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace corvelle {
namespace test {

// One PrintLog call, formatted.
struct LogLine {
  unsigned module = 0;
  unsigned level = 0;
  std::string text;
  std::thread::id thread;
};

// One message as the three calls of one thread.
struct LogGroup {
  std::string shortName;    // from the location line
  int locationNumber = -1;  // the number in the location line
  std::string signature;    // the full signature at the start of the message
  int messageNumber = -1;   // the number after the signature
  std::string body;         // the message after "[<signature>][<n>]"
  std::string message;      // the whole message text
  unsigned module = 0;      // PrintLog's first two arguments in the message call
  unsigned level = 0;
  // Exactly the three calls, both lines parsed, the same number in both and
  // the same module and level in all three.
  bool wellFormed = false;
};
std::ostream& operator<<(std::ostream& out, const LogGroup& group);

class LogCapture {
 public:
  // Captures from now on.  Captures may nest: every live one receives every
  // line, and the default output comes back when the last one is destroyed.
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  // Every text concatenated, as stderr would have shown it.
  std::string Text() const;
  // The log groups, in the order their first call was made.
  std::vector<LogGroup> Groups() const;
  // Groups with this signature and body (any number).
  std::vector<LogGroup> GroupsWith(const std::string& signature, const std::string& body) const;
  // Groups with this body, whatever the signature.
  std::vector<LogGroup> GroupsWithBody(const std::string& body) const;
  int Count(const std::string& signature, const std::string& body) const;
  void Clear();

  struct Store {
    std::mutex mutex;
    std::vector<LogLine> lines;
  };

 private:
  std::shared_ptr<Store> store_;
};

// Whether `signature`, a logged full signature (__PRETTY_FUNCTION__), is that
// of the function `qualifiedName` itself taking `parameters` parameters: a
// return type, the qualified name, and its parameter list, which ends the
// signature.  The types are left as the compiler spells them.  A lambda or
// class inside the function, a template's instance, a function whose name
// only ends in `qualifiedName` and an overload of another arity do not match.
bool IsSignatureOf(const std::string& signature, const std::string& qualifiedName,
                   size_t parameters);

// Matches a well-formed LogGroup with the given signature and body.
MATCHER_P2(LogGroupIs, signature, body, "") {
  *result_listener << "group " << testing::PrintToString(arg);
  return arg.wellFormed && arg.signature == std::string(signature) && arg.body == std::string(body);
}

}  // namespace test
}  // namespace corvelle

#endif  // CORVELLE_TESTS_SUPPORT_LOG_CAPTURE_H
