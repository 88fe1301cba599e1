// Outside texts in the log: escaped so that they cannot forge log lines or
// drive a terminal, cut to a bounded length with a note, every message and
// its fields kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/LogText.h"
#include "instance_fixture.h"
#include "support/log_capture.h"

namespace corvelle::test {
namespace {

using NSPlCorvelle::kLogTextShown;
using NSPlCorvelle::LogText;
using ::testing::HasSubstr;
using ::testing::SizeIs;

std::string Shown(const std::string& text) {
  return LogText(text.data(), text.size()).c_str();
}

TEST(LogTextTest, ControlCharactersAndInvalidBytesAreEscaped) {
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "Good evening.", "Good evening."},
      {"empty", "", ""},
      {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"backslash", "C:\\news", "C:\\\\news"},
      {"terminal escape", "\x1B[1;31;42m red", "\\x1B[1;31;42m red"},
      {"other controls and DEL", std::string("\x01\x08\x7F", 3), "\\x01\\x08\\x7F"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"C1 control (CSI)", "\xC2\x9B" "2J", "\\u009B2J"},
      {"line separator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
      {"right-to-left override", "\xE2\x80\xAE" "txt", "\\u202Etxt"},
      {"invalid bytes", "\xFF\xC0\x80\xED\xA0\x80", "\\xFF\\xC0\\x80\\xED\\xA0\\x80"},
      {"cut character at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.what;
  EXPECT_STREQ(LogText(nullptr).c_str(), "(null)");
}

TEST(LogTextTest, LongTextsAreCutWithANote) {
  EXPECT_EQ(Shown(std::string(kLogTextShown, 'x')), std::string(kLogTextShown, 'x'));
  EXPECT_EQ(Shown(std::string(kLogTextShown + 1, 'x')),
            std::string(kLogTextShown, 'x') + "... (257 bytes, 256 shown)");
  // A character is never split by the cut; escapes do not count against it.
  EXPECT_EQ(Shown(std::string(kLogTextShown - 1, 'x') + "\xC3\xA9"),
            std::string(kLogTextShown - 1, 'x') + "... (257 bytes, 255 shown)");
  EXPECT_EQ(Shown(std::string(100000, '\n')),
            [] {
              std::string shown;
              for (size_t i = 0; i < kLogTextShown; ++i) shown += "\\n";
              return shown + "... (100000 bytes, 256 shown)";
            }());
}

class LogForgeryTest : public InstanceInBrowserTest {};

// A caption built to print a fake lifecycle line in colour stays inside its
// own message, in both callback forms; every message is still there.
TEST_F(LogForgeryTest, EventTextsCannotForgeLogLines) {
  ASSERT_TRUE(SetText("OnNotifyClosecaption", "onCaption"));
  const std::string forged = "ok\n[NPP_New(1)] \x1B[1;31;42m [NPP_New][1]NPP_New Corvelle\x1B[0m ";
  LogCapture log;
  EXPECT_EQ(service_->RaiseEventAndFlush(2, forged, std::string(5000, 'x')), 1);
  browser().DrainAsyncCalls();

  for (const LogGroup& group : log.Groups()) {
    EXPECT_TRUE(group.wellFormed) << group;
    EXPECT_EQ(group.body.find('\n'), std::string::npos) << group;
    EXPECT_EQ(group.body.find('\x1B'), std::string::npos) << group;
  }
  const std::string shown = "ok\\n[NPP_New(1)] \\x1B[1;31;42m [NPP_New][1]NPP_New Corvelle\\x1B[0m ";
  const std::string cut = std::string(kLogTextShown, 'x') + "... (5000 bytes, 256 shown)";
  EXPECT_THAT(log.GroupsWithBody("type : 2, param1 : " + shown + ", param2 : " + cut), SizeIs(1));
  EXPECT_THAT(log.GroupsWithBody(" Inside Corvelle_AsyncEvent_str  = onCaption, param1=" + shown +
                                 ", param2=" + cut),
              SizeIs(1));
  std::vector<LogGroup> script = log.GroupsWithBody(" NPNFuncs.evaluate ret = 1");
  EXPECT_THAT(script, SizeIs(1));
  EXPECT_THAT(log.Text(), HasSubstr("=======Value of script = onCaption(\"ok\\\\n"));
  // The page still gets the whole texts.
  ASSERT_THAT(browser().EvaluateCalls(), SizeIs(1));
  EXPECT_THAT(browser().EvaluateCalls()[0].script, HasSubstr(std::string(5000, 'x')));
}

}  // namespace
}  // namespace corvelle::test
