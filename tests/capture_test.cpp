// The capture (CORVELLE_CAPTURE): its records, the file it makes, and that
// with it on or off nothing the browser or the library sees changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "channel/CQorBase.h"
#include "channel/Capture.h"
#include "instance_fixture.h"
#include "support/credential_masks.h"

namespace corvelle::test {
namespace {

using Json = nlohmann::ordered_json;
using NSPlCorvelle::CaptureFile;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// A folder of its own for each test, removed with what it holds.
class TempFolder {
 public:
  // mkdtemp replaces the six X characters in the pattern in place and creates the folder with mode
  // 0700, so every test gets a new, empty folder that no other run shares.
  TempFolder() {
    char pattern[] = "/tmp/corvelle-capture-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  // The error_code overload of remove_all reports failure through `ignored` instead of throwing,
  // so a folder that cannot be removed never throws out of a destructor.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Read in binary so no byte is translated; getline splits on '\n' only, a last line without a line
// break is still returned, and a file that cannot be opened gives no lines.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records of a capture file, parsed; each line must be one JSON object.
std::vector<Json> Records(const std::string& path) {
  std::vector<Json> records;
  for (const std::string& line : Lines(path)) {
    // With no callback and exceptions off, text that is not JSON parses to a discarded value
    // instead of throwing, so is_object fails and the line is reported; it is still kept so record
    // counts match line counts.
    Json record = Json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << line;
    records.push_back(record);
  }
  return records;
}

// A record without its time, which no test can know.
Json Timeless(Json record) {
  // Requiring "ms" before erasing it means every record must carry a time, even though its value
  // is never compared.
  EXPECT_TRUE(record.contains("ms")) << record;
  record.erase("ms");
  return record;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  // lstat describes a symbolic link itself rather than its target, so a link is never mistaken for
  // the file it points to.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
  // a regular file created as 0600 compares equal to 0600u.
  return status.st_mode & 07777;
}

// --- The records -------------------------------------------------------------------

using Clock = CaptureFile::Clock;

// One record kind: `write` gets a new capture and the time to stamp the record with; `expected` is
// compared after "ms" is removed.
struct RecordCase {
  const char* what;
  std::function<void(CaptureFile&, Clock::time_point)> write;
  const char* expected;  // the record without "ms"
};

TEST(CaptureRecords, EachKindIsAJournalRecordWithItsTextsByteExactBeside) {
  // The length is given so all five bytes are kept; 0xE9 followed by 0xFF is not valid UTF-8, so
  // each of those two bytes turns into U+FFFD in the readable field.
  const std::string notUtf8("caf\xE9\xFF", 5);
  // Without the explicit length the NUL would end the text after "A".
  const std::string withNul("A\0x", 3);
  const std::string ten[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  const std::string four[4] = {"7", "", notUtf8, "0"};
  // Create writes the service record as seq 1, so the record under test is seq 2 in every case.
  const std::vector<RecordCase> cases = {
      {"open, credential as given (already masked)",
       [](CaptureFile& c, Clock::time_point t) {
         // The credential is written exactly as passed in; masking it is the caller's job, which
         // is why this case passes one already masked.
         c.Open(1, "Corvelle", "1.0", "Corvelle|********|/apps/news", t);
       },
       R"({"seq":2,"kind":"open","connection":1,"name":"Corvelle","name_b64":"Q29ydmVsbGU=",)"
       R"("version":"1.0","version_b64":"MS4w","credential":"Corvelle|********|/apps/news",)"
       R"("credential_b64":"Q29ydmVsbGV8KioqKioqKip8L2FwcHMvbmV3cw=="})"},
      {"execute, four texts, one not UTF-8: U+FFFD in the readable field, exact in _b64",
       [&](CaptureFile& c, Clock::time_point t) {
         // took_ms rounds to the nearest millisecond: 1600 µs between sending and answer gives 2,
         // whereas the next case's 499 µs gives 0. The argument 1 becomes sent_after_seq.
         c.Execute(1, "StartCorvelle", four, 4, withNul, t, 1, t + std::chrono::microseconds(1600));
       },
       R"({"seq":2,"kind":"execute","connection":1,"command":"StartCorvelle",)"
       R"("params":["7","","caf\ufffd\ufffd","0"],"answer":"A\u0000x","took_ms":2,)"
       R"("params_b64":["Nw==","","Y2Fm6f8=","MA=="],"answer_b64":"QQB4","sent_after_seq":1})"},
      {"execute, ten texts, a quick answer",
       [&](CaptureFile& c, Clock::time_point t) {
         c.Execute(2, "SyncDB", ten, 10, "I0", t, 1, t + std::chrono::microseconds(499));
       },
       R"({"seq":2,"kind":"execute","connection":2,"command":"SyncDB",)"
       R"("params":["1","2","3","4","5","6","7","8","9","10"],"answer":"I0","took_ms":0,)"
       R"("params_b64":["MQ==","Mg==","Mw==","NA==","NQ==","Ng==","Nw==","OA==","OQ==","MTA="],)"
       R"("answer_b64":"STA=","sent_after_seq":1})"},
      {"event, texts with a quote, a line break and a byte that is not UTF-8",
       [&](CaptureFile& c, Clock::time_point t) { c.Event(1, 2, "say \"hi\"\n", notUtf8, t); },
       R"({"seq":2,"kind":"event","connection":1,"type":2,"param1":"say \"hi\"\n",)"
       R"("param2":"caf\ufffd\ufffd","param1_b64":"c2F5ICJoaSIK","param2_b64":"Y2Fm6f8="})"},
      {"event of a type the plug-in drops",
       [](CaptureFile& c, Clock::time_point t) { c.Event(3, -7, "", "", t); },
       R"({"seq":2,"kind":"event","connection":3,"type":-7,"param1":"","param2":"",)"
       R"("param1_b64":"","param2_b64":""})"},
      {"an event the plug-in dropped",
       [](CaptureFile& c, Clock::time_point t) { c.Dropped(3, 7, "why", t); },
       R"({"seq":2,"kind":"dropped","connection":3,"event_seq":7,"reason":"why"})"},
      {"close", [](CaptureFile& c, Clock::time_point t) { c.Close(4, t); },
       R"({"seq":2,"kind":"close","connection":4})"},
      {"a refused open", [](CaptureFile& c, Clock::time_point t) { c.OpenRefused(5, t); },
       R"({"seq":2,"kind":"note","connection":5,"text":"the library's Open failed",)"
       R"("open_failed":true})"},
  };
  // Each case gets a fresh folder and capture, so its numbering starts again at 1.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::string error;
    std::unique_ptr<CaptureFile> capture = CaptureFile::Create(folder.Path("c.jsonl"), &error);
    ASSERT_NE(capture, nullptr) << error;
    c.write(*capture, Clock::now());
    const std::vector<Json> records = Records(folder.Path("c.jsonl"));
    ASSERT_THAT(records, SizeIs(2));
    // The service record is written at the capture's start, so its ms is exactly 0.
    EXPECT_EQ(records[0].dump(), R"({"seq":1,"ms":0,"kind":"service","capture":true})");
    // ordered_json keeps keys in the order they were written, so comparing dumps also checks the
    // order of the fields.
    EXPECT_EQ(Timeless(records[1]).dump(), Json::parse(c.expected).dump());
  }
}

TEST(CaptureRecords, Base64IsTheStandardAlphabetWithPadding) {
  const struct {
    std::string bytes;
    const char* base64;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="}, {std::string("\0\xFF\xFE", 3), "AP/+"},
      {"\xFB\xEF", "++8="},
  };
  for (const auto& c : cases) {
    // Passing data() and size() rather than a C string keeps the embedded NUL in the input.
    EXPECT_EQ(NSPlCorvelle::Base64(c.bytes.data(), c.bytes.size()), c.base64);
  }
}

TEST(CaptureRecords, TimesAreFromTheCaptureStartAndAnExecuteIsTimedFromItsSending) {
  TempFolder folder;
  std::unique_ptr<CaptureFile> capture = CaptureFile::Create(folder.Path("c.jsonl"), nullptr);
  ASSERT_NE(capture, nullptr);
  // Sending is stamped 250 ms after now, so an ms of at least 250 shows the record is timed from
  // the sending, not from when it was written.
  const Clock::time_point sent = Clock::now() + std::chrono::milliseconds(250);
  const std::string params[4] = {"", "", "", ""};
  capture->Execute(1, "SyncDB", params, 4, "I0", sent, 1, sent + std::chrono::milliseconds(40));
  const std::vector<Json> records = Records(folder.Path("c.jsonl"));
  ASSERT_THAT(records, SizeIs(2));
  EXPECT_GE(records[1]["ms"].get<long long>(), 250);
  // The upper bound allows up to a minute for a slow machine and still rejects times measured from
  // some other origin.
  EXPECT_LT(records[1]["ms"].get<long long>(), 250 + 60 * 1000);
  // took_ms is the answer time minus the sending time: 40 ms here.
  EXPECT_EQ(records[1]["took_ms"], 40);
}

// --- The file ----------------------------------------------------------------------

TEST(CaptureFileTest, IsCreatedReadableByItsOwnerOnlyWhateverTheUmask) {
  TempFolder folder;
  // With umask 0, a file created with the default 0666 would be readable by everyone, so a result
  // of 0600 shows that Create chooses the mode itself.
  const mode_t before = ::umask(0);
  std::unique_ptr<CaptureFile> capture = CaptureFile::Create(folder.Path("new.jsonl"), nullptr);
  ::umask(before);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(ModeOf(folder.Path("new.jsonl")), 0600u);
}

TEST(CaptureFileTest, AnExistingFileIsEmptiedAndNarrowedToItsOwner) {
  TempFolder folder;
  const std::string path = folder.Path("old.jsonl");
  // An older two-line file, readable and writable by all, must come out as just the new service
  // record with mode 0600.
  std::ofstream(path) << "an older capture\nof two lines\n";
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_NE(CaptureFile::Create(path, nullptr), nullptr);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_THAT(Lines(path), SizeIs(1));
}

TEST(CaptureFileTest, WhatIsNotARegularFileOfItsOwnIsRefusedUntouched) {
  TempFolder folder;
  const std::string target = folder.Path("target");
  std::ofstream(target) << "kept\n";
  // An unusual mode on the target makes any change made through one of its other names visible.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(target.c_str(), folder.Path("link").c_str()), 0);
  // After this the target has two names, so even the plain regular file behind the hard link
  // counts as not a file of its own.
  ASSERT_EQ(::link(target.c_str(), folder.Path("hard-link").c_str()), 0);
  ASSERT_EQ(::mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.Path("folder").c_str(), 0700), 0);
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {folder.Path("link"), "it is a symbolic link"},
      {folder.Path("hard-link"), "it has 2 names (hard links), not one"},
      {folder.Path("fifo"), "it is not a regular file"},
      {folder.Path("folder"), "Is a directory"},
      {folder.Path("missing/c.jsonl"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CaptureFile::Create(c.path, &error), nullptr) << c.path;
    EXPECT_EQ(error, std::string("cannot write the capture: ") + c.why) << c.path;
  }
  // Unchanged content and mode show that each refusal happens before anything is truncated or
  // chmodded through a link.
  EXPECT_THAT(Lines(target), ::testing::ElementsAre("kept"));
  EXPECT_EQ(ModeOf(target), 0644u);
}

TEST(CaptureFileTest, ASecondWriterIsRefusedAndTheFirstWritesOn) {
  TempFolder folder;
  const std::string path = folder.Path("c.jsonl");
  std::unique_ptr<CaptureFile> first = CaptureFile::Create(path, nullptr);
  ASSERT_NE(first, nullptr);
  std::string error;
  // The second Create is refused while the first still holds the file.
  EXPECT_EQ(CaptureFile::Create(path, &error), nullptr);
  EXPECT_EQ(error, "cannot write the capture: another capture is writing to it");
  // The first capture keeps writing after the refusal, and its close lands as record 2.
  first->Close(1, Clock::now());
  const std::vector<Json> records = Records(path);
  ASSERT_THAT(records, SizeIs(2));
  EXPECT_EQ(records[1]["kind"], "close");
  // Once the first is closed the file may be captured to again.
  first.reset();
  EXPECT_NE(CaptureFile::Create(path, nullptr), nullptr);
}

// The descriptor of this process that has `path` open; -1 when none has.
int DescriptorOf(const std::string& path) {
  // Each entry in /proc/self/fd is a link to the path of an open descriptor. This is Linux-only.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code failed;
    // On failure read_symlink returns an empty path, which never equals `path`, so unreadable
    // entries are skipped.
    if (std::filesystem::read_symlink(entry.path(), failed) == path) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TEST(CaptureFileTest, TheFileIsWrittenBlockingOnceItIsKnownRegular) {
  TempFolder folder;
  std::unique_ptr<CaptureFile> capture = CaptureFile::Create(folder.Path("c.jsonl"), nullptr);
  ASSERT_NE(capture, nullptr);
  const int fd = DescriptorOf(folder.Path("c.jsonl"));
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  ASSERT_GE(flags, 0);
  // The descriptor left for writing must not be non-blocking; otherwise a write could fail with
  // EAGAIN and cut a line short.
  EXPECT_EQ(flags & O_NONBLOCK, 0);
}

TEST(CaptureFileTest, TheVariableUnsetOrEmptyIsOffAndABadFileIsSaidOnceOnStderr) {
  TempFolder folder;
  ::testing::internal::CaptureStderr();
  // Both an unset and an empty variable mean no capture, and nothing is printed.
  EXPECT_EQ(NSPlCorvelle::OpenCapture(nullptr), nullptr);
  EXPECT_EQ(NSPlCorvelle::OpenCapture(""), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  // A file that cannot be created gives no capture and exactly one line on stderr, with the path,
  // the reason and "(nothing is captured)".
  EXPECT_EQ(NSPlCorvelle::OpenCapture(folder.Path("missing/c.jsonl").c_str()), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "corvelle capture: " + folder.Path("missing/c.jsonl") +
                ": cannot write the capture: No such file or directory (nothing is captured)\n");

  // A line break or another control character in the name keeps it one line.
  ::testing::internal::CaptureStderr();
  // Control characters in the path are printed as \x and two upper-case hex digits, so the line
  // break becomes \x0A and the escape byte \x1B, and the message stays on one line.
  EXPECT_EQ(NSPlCorvelle::OpenCapture(folder.Path("new\nline\x1B/c.jsonl").c_str()), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "corvelle capture: " + folder.Path("new\\x0Aline\\x1B/c.jsonl") +
                ": cannot write the capture: No such file or directory (nothing is captured)\n");
}

// --- In the plug-in ----------------------------------------------------------------

// An instance whose channel captures into a file of the test's own.
class CaptureInPluginTest : public InstanceInBrowserTest {
 protected:
  // The base fixture opens no instance, so SetUp can install the capture first and the instance's
  // open is recorded.
  CaptureInPluginTest() : InstanceInBrowserTest(AtSetUp::kNoInstance) {}

  void SetUp() override {
    InstanceInBrowserTest::SetUp();
    capture_ = CaptureFile::Create(Path(), nullptr);
    ASSERT_NE(capture_, nullptr);
    // SetProcessCapture returns the capture it replaces; TearDown puts it back.
    previous_ = NSPlCorvelle::SetProcessCapture(capture_.get());
    npp_ = OpenInstance();
    ASSERT_NE(npp_, nullptr);
  }

  void TearDown() override {
    // The instance is destroyed while the capture is still installed, so its close and any
    // dropped-event notes get written.
    DestroyInstance();
    NSPlCorvelle::SetProcessCapture(previous_);
    InstanceInBrowserTest::TearDown();
  }

  std::string Path() const { return folder_.Path("capture.jsonl"); }

  // The records after the first, without their times and sequence numbers.
  std::vector<Json> Captured() const {
    std::vector<Json> records;
    for (Json record : Records(Path())) {
      record.erase("ms");
      record.erase("seq");
      // Only the service record carries kind "service", and it is always the file's first record.
      if (record["kind"] != "service") records.push_back(record);
    }
    return records;
  }

  // folder_ is declared before capture_, so it is destroyed after it and the file is closed before
  // its folder is removed.
  TempFolder folder_;
  std::unique_ptr<CaptureFile> capture_;
  CaptureFile* previous_ = nullptr;
};

// The bytes of standard base64 with padding; the test fails on anything else.
std::string DecodeBase64(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Padded base64 always comes in groups of four characters.
  EXPECT_EQ(text.size() % 4, 0u) << text;
  std::string bytes;
  unsigned long group = 0;
  int bits = 0;
  for (const char c : text) {
    // Padding ends the data; any bits left over after the last whole byte are discarded.
    if (c == '=') break;
    const size_t value = kAlphabet.find(c);
    EXPECT_NE(value, std::string::npos) << text;
    // `& 63` keeps the shift in range even for a character outside the alphabet, which has already
    // been reported. Bits that overflow `group` are never read, because only the low bits + 8 are
    // used.
    group = (group << 6) | (value & 63);
    bits += 6;
    // For example, "Zg==": Z is 25, giving 6 bits; g is 32, giving 12 bits, so (25<<6|32)>>4 =
    // 102, the byte 'f'.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

// The bytes of every "*_b64" field of `record`, a list's items each.
std::vector<std::string> ExactTexts(const Json& record) {
  std::vector<std::string> texts;
  for (const auto& [key, value] : record.items()) {
    // Keys shorter than four characters are skipped before compare, which would otherwise be asked
    // for a range outside the key.
    if (key.size() < 4 || key.compare(key.size() - 4, 4, "_b64") != 0) continue;
    if (value.is_array()) {
      // A list such as params_b64 contributes one text for each of its items.
      for (const Json& item : value) texts.push_back(DecodeBase64(item.get<std::string>()));
    } else {
      texts.push_back(DecodeBase64(value.get<std::string>()));
    }
  }
  return texts;
}

TEST(CaptureMasking, TheCredentialIsMaskedByTheRuleTheSimulatedServiceShares) {
  // kCredentialMasks holds pairs of a credential and its expected masked form, shared with the
  // simulated service.
  for (const CredentialMask& c : kCredentialMasks) {
    EXPECT_EQ(NSPlCorvelle::RedactCredential(c.credential), c.masked) << c.credential;
  }
}

TEST_F(CaptureInPluginTest, TheCredentialKeyIsMaskedExactlyAsTheLogMasksIt) {
  const std::vector<Json> records = Captured();
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(records[0]["kind"], "open");
  // The open record must carry the credential in its masked form.
  const std::string masked = records[0]["credential"];
  EXPECT_EQ(masked, "Corvelle|********|/widgets/news");
  const std::vector<RecordedCall> calls = service_->Calls();
  ASSERT_FALSE(calls.empty());
  ASSERT_EQ(calls[0].kind, RecordedCall::Kind::kOpen);
  const std::string key = NSPlCorvelle::CredentialKey();
  ASSERT_FALSE(key.empty());
  // The library's Open received the real key as the middle of the three '|'-separated parts, so
  // masking replaced exactly that part.
  EXPECT_EQ(calls[0].params[2], "Corvelle|" + key + "|/widgets/news");
  // Nowhere in the file: not as written, nor in the bytes of any field
  // written in base64 (whose text holds the key's only at some alignments).
  for (const std::string& line : Lines(Path())) EXPECT_EQ(line.find(key), std::string::npos);
  // Base64 text contains the key's encoding only when the key starts at certain byte offsets, so
  // each field is decoded and its bytes searched as well.
  size_t exactTexts = 0;
  for (const Json& record : Records(Path())) {
    for (const std::string& bytes : ExactTexts(record)) {
      ++exactTexts;
      EXPECT_EQ(bytes.find(key), std::string::npos) << record;
    }
  }
  EXPECT_GE(exactTexts, 3u);  // the opening's name, version and credential at least
}

TEST_F(CaptureInPluginTest, CommandsAndEventsAreRecordedAndPassOnUnchanged) {
  // The explicit length keeps the NUL and the tail after it.
  const std::string answer("A\xFF\xFEnews\0tail", 11);
  service_->QueueAnswer("GetCategory", answer);
  Forget();
  ScopedVariant result;
  ASSERT_TRUE(Call("GetCategory", {Int(1), Int(2), Str("caf\xC3\xA9"), Str("b")}, result));
  ASSERT_EQ(result.get()->type, NPVariantType_String);
  EXPECT_EQ(std::string(result.get()->value.stringValue.UTF8Characters,
                        result.get()->value.stringValue.UTF8Length),
            "\xFF\xFEnews");
  // Integer arguments reach the library as decimal text, and the UTF-8 argument arrives byte for
  // byte.
  EXPECT_EQ(SentParams("GetCategory"), (Params{"1", "2", "caf\xC3\xA9", "b"}));

  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  // The first parameter holds a NUL: the callback below gets only "x", while the capture keeps all
  // three bytes in base64.
  EXPECT_EQ(service_->RaiseEventAndFlush(2, std::string("x\0y", 3), "\xC0"), 1);
  EXPECT_EQ(browser().DrainAsyncCalls(), 1u);
  ASSERT_THAT(callback.Calls(), SizeIs(1));
  EXPECT_THAT(callback.Calls()[0].args,
              ::testing::ElementsAre(Value::String("x"), Value::String("\xC0")));

  // Destroying the instance writes the close record, the last of the five expected.
  DestroyInstance();
  const std::vector<Json> records = Captured();
  std::vector<std::string> kinds;
  for (const Json& record : records) kinds.push_back(record["kind"]);
  EXPECT_THAT(kinds, ::testing::ElementsAre("open", "execute", "execute", "event", "close"));
  ASSERT_THAT(records, SizeIs(5));
  // The execute record before GetCategory is the SetAppInfo that opening the instance sends.
  EXPECT_EQ(records[1]["command"], "SetAppInfo");
  EXPECT_EQ(records[2]["command"], "GetCategory");
  EXPECT_EQ(records[2]["params"], Json::parse(R"(["1","2","café","b"])"));
  // The capture records the library's answer exactly, status letter and bytes after the NUL
  // included.
  EXPECT_EQ(records[2]["answer_b64"], NSPlCorvelle::Base64(answer.data(), answer.size()));
  EXPECT_EQ(records[3]["param1_b64"], "eAB5");
  EXPECT_EQ(records[3]["param2_b64"], "wA==");
  // Every record in this run belongs to the one connection that was opened.
  for (const Json& record : records) EXPECT_EQ(record["connection"], records[0]["connection"]);
}

TEST_F(CaptureInPluginTest, ACommandIsPlacedWhereItWasSentAndADroppedEventIsNoted) {
  // The library raises an event while it answers: written before the
  // command's own record, after the point where the command was sent.
  service_->SetResponder([this](const RecordedCall&) {
    service_->RaiseEventAndFlush(2, "during", "");
    return std::string("I0");
  });
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  ScopedVariant result;
  ASSERT_TRUE(Call("GetEpochTime", {}, result));
  // An empty responder stops later calls from raising events.
  service_->SetResponder({});
  // An event of a type no callback takes is dropped by the plug-in.
  service_->RaiseEventAndFlush(9, "odd", "");
  browser().DrainAsyncCalls();

  std::vector<Json> records;
  for (const Json& record : Records(Path())) {
    if (record["kind"] == "event" || record["kind"] == "dropped" ||
        (record["kind"] == "execute" && record["command"] == "GetEpochTime")) {
      records.push_back(record);
    }
  }
  // In file order: the event raised during the call, the call's execute, the type-9 event and its
  // dropped note.
  ASSERT_THAT(records, SizeIs(4));
  const Json& during = records[0];
  const Json& execute = records[1];
  const Json& odd = records[2];
  EXPECT_EQ(during["param1"], "during");
  EXPECT_EQ(execute["kind"], "execute");
  // The event is written before the execute record, but the execute's sent_after_seq is lower,
  // which places the sending before the event.
  EXPECT_LT(execute["sent_after_seq"].get<long long>(), during["seq"].get<long long>());
  EXPECT_EQ(odd["type"], 9);
  // The note follows its event directly (seq + 1), and event_seq points back to the event.
  EXPECT_EQ(records[3], (Json{{"seq", odd["seq"].get<long long>() + 1},
                              {"ms", records[3]["ms"]},
                              {"kind", "dropped"},
                              {"connection", odd["connection"]},
                              {"event_seq", odd["seq"]},
                              {"reason", "no callback takes an event of this type"}}));
}

TEST_F(CaptureInPluginTest, AnEventStillPendingAtTeardownIsNotedAsDropped) {
  ScriptFunction callback = browser().NewScriptFunction();
  ASSERT_TRUE(SetObject("OnNotifyClosecaption", callback.object()));
  // Posted to the plug-in thread, and the instance goes before it runs.
  EXPECT_EQ(service_->RaiseEventAndFlush(2, "late", ""), 1);
  // The instance goes before the posted delivery runs, so draining afterwards calls nothing.
  DestroyInstance();
  browser().DrainAsyncCalls();
  EXPECT_THAT(callback.Calls(), SizeIs(0));
  std::vector<Json> records = Records(Path());
  const auto event = std::find_if(records.begin(), records.end(),
                                  [](const Json& record) { return record["kind"] == "event"; });
  ASSERT_NE(event, records.end());
  const auto dropped = std::find_if(records.begin(), records.end(),
                                    [](const Json& record) { return record["kind"] == "dropped"; });
  ASSERT_NE(dropped, records.end());
  // The note refers to the pending event by its seq.
  EXPECT_EQ((*dropped)["event_seq"], (*event)["seq"]);
  EXPECT_EQ((*dropped)["reason"], "the instance was destroyed before it was delivered");
}

TEST_F(CaptureInPluginTest, ARefusedOpenIsNotedAndTheChannelBehavesAsWithout) {
  DestroyInstance();
  Forget();
  // The library's Open is made to fail for the next instance.
  service_->SetOpenResult(false);
  npp_ = OpenInstance();
  ASSERT_NE(npp_, nullptr);
  std::vector<Json> records = Captured();
  ASSERT_GE(records.size(), 3u);
  // Only the last three records concern the second instance: its open, the note and its first
  // command.
  records.erase(records.begin(), records.end() - 3);
  EXPECT_EQ(records[0]["kind"], "open");
  EXPECT_EQ(records[1]["kind"], "note");
  EXPECT_EQ(records[1]["open_failed"], true);
  EXPECT_EQ(records[1]["connection"], records[0]["connection"]);
  // Sent all the same, as without a capture; the library answers a refused
  // channel's commands with the error answer.
  EXPECT_EQ(records[2]["command"], "SetAppInfo");
  // "E" is what the library answers on a refused channel, recorded like any other answer.
  EXPECT_EQ(records[2]["answer"], "E");
}

TEST_F(CaptureInPluginTest, AFailedWriteIsSaidOnceAndCallsGoOnUnaffected) {
  // The file may grow by a few bytes only: the next record is cut in the
  // middle of its line, and the write of its rest fails (EFBIG) without a
  // signal.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of ending the
  // process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit saved = limit;
  struct stat status {};
  ASSERT_EQ(::stat(Path().c_str(), &status), 0);
  const off_t wholeLines = status.st_size;
  // The limit allows 10 bytes past the whole lines, so the next record's write stops partway
  // through its line.
  limit.rlim_cur = static_cast<rlim_t>(wholeLines + 10);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

  service_->SetAnswer("GetEpochTime", "A1714587300");
  Forget();
  ::testing::internal::CaptureStderr();
  std::vector<std::string> results;
  for (int i = 0; i < 3; ++i) {
    ScopedVariant result;
    ASSERT_TRUE(Call("GetEpochTime", {}, result));
    ASSERT_EQ(result.get()->type, NPVariantType_String);
    results.emplace_back(result.get()->value.stringValue.UTF8Characters,
                         result.get()->value.stringValue.UTF8Length);
  }
  // Stderr is collected before the limit and the signal are restored, so later output is not mixed
  // in.
  const std::string said = ::testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);

  // Each call still returns the answer without its leading status letter, even though the capture
  // has failed.
  EXPECT_EQ(results, std::vector<std::string>(3, "1714587300"));
  // The library receives all three commands even though the capture could not record them.
  EXPECT_THAT(service_->Commands(), ::testing::ElementsAre("GetEpochTime", "GetEpochTime",
                                                           "GetEpochTime"));
  // Exactly one message for three failing calls: once a write fails, the capture stops writing.
  EXPECT_EQ(said, "corvelle capture: " + Path() +
                      ": cannot write the capture: File too large (later records are not "
                      "written)\n");
  EXPECT_FALSE(capture_->Writing());
  // The cut line is gone: the capture ends with its last whole line.
  ASSERT_EQ(::stat(Path().c_str(), &status), 0);
  // The bytes written before the failure have been cut off again, so the file ends at the last
  // whole line.
  EXPECT_EQ(status.st_size, wholeLines);
  const std::vector<Json> records = Records(Path());
  ASSERT_FALSE(records.empty());
  // The last record written is SetAppInfo from opening the instance.
  EXPECT_EQ(records.back()["command"], "SetAppInfo");
}

TEST_F(CaptureInPluginTest, BothThreadsWriteWholeLines) {
  // Events stream on the library's thread while the plug-in thread calls.
  constexpr int kEvents = 200;
  constexpr int kCalls = 200;
  // Events are raised on a second thread without flushing, while this thread makes calls.
  std::thread raiser([this] {
    for (int i = 0; i < kEvents; ++i) service_->RaiseEvent(2, std::string(300, 'e'), "en");
  });
  for (int i = 0; i < kCalls; ++i) {
    ScopedVariant result;
    ASSERT_TRUE(Call("GetCategory", {Int(1), Int(2), Str(std::string(300, 'p')), Str("")},
                     result));
  }
  raiser.join();
  // This flushed event is the one beyond kEvents counted below.
  service_->RaiseEventAndFlush(3, "last", "");
  browser().DrainAsyncCalls();
  int events = 0;
  int executes = 0;
  long long sequence = 0;
  for (const Json& record : Records(Path())) {
    // seq must run 1, 2, 3 with no gap or repeat across both threads; Records also reports any
    // line spoiled by writes from the two threads mixing.
    EXPECT_EQ(record["seq"], ++sequence);
    // The comparison adds 1 for an event record and 0 otherwise; events of any type are recorded.
    events += record["kind"] == "event";
    executes += record["kind"] == "execute" && record["command"] == "GetCategory";
  }
  EXPECT_EQ(events, kEvents + 1);
  EXPECT_EQ(executes, kCalls);
}

// --- Off ---------------------------------------------------------------------------

class CaptureOffTest : public InstanceInBrowserTest {};

TEST_F(CaptureOffTest, WithoutACaptureNothingIsWrittenAndTheSameReachesBothSides) {
  // The test programs run with CORVELLE_CAPTURE unset.
  ASSERT_EQ(getenv(NSPlCorvelle::kCaptureVariable), nullptr);
  ASSERT_EQ(NSPlCorvelle::ProcessCapture(), nullptr);
  TempFolder folder;
  service_->QueueAnswer("GetCategory", std::string("A\xFFx", 3));
  ScopedVariant result;
  ASSERT_TRUE(Call("GetCategory", {Int(1), Int(2), Str("a"), Str("b")}, result));
  // The parameters reach the library unchanged and the answer reaches the browser without its
  // status letter, just as with a capture on.
  EXPECT_EQ(SentParams("GetCategory"), (Params{"1", "2", "a", "b"}));
  EXPECT_EQ(std::string(result.get()->value.stringValue.UTF8Characters,
                        result.get()->value.stringValue.UTF8Length),
            "\xFFx");
}

}  // namespace
}  // namespace corvelle::test
