// Texts from outside (service events, page script) as a log line shows them.
//
// Such a text must not be able to forge log lines or drive the terminal the
// log is read on, and one text must not flood the log.  So a logged text:
//   - keeps printable ASCII and well-formed UTF-8 characters as they are;
//   - writes a backslash as \\, line feed, carriage return and tab as \n, \r
//     and \t, every other control character (C0, DEL) and every byte that is
//     not part of a well-formed UTF-8 character as \xHH;
//   - writes C1 control characters (U+0080 to U+009F), the line and paragraph
//     separators and the bidirectional embedding, override and isolate
//     controls as \uHHHH;
//   - shows at most kLogTextShown bytes of the text, ending then with
//     "... (N bytes, M shown)".
// Nothing is allocated: the library's event thread logs with it too.
#ifndef CORVELLE_BASE_LOGTEXT_H
#define CORVELLE_BASE_LOGTEXT_H

#include <stddef.h>

namespace NSPlCorvelle {

// How many bytes of one text a log line shows at most.
constexpr size_t kLogTextShown = 256;

class LogText {
 public:
  // A NUL-terminated text; null shows as "(null)".
  explicit LogText(const char* text);
  // `length` bytes, NUL bytes included (shown as \x00); text[length] must be
  // readable and NUL (as std::string::data() is).
  LogText(const char* text, size_t length);

  const char* c_str() const { return shown_; }

 private:
  void Show(const char* text, size_t length);

  // Each shown byte takes at most 4 bytes (\xHH), each shown character at
  // most 6 (\uHHHH); then the note on a cut text.
  char shown_[kLogTextShown * 6 + 64];
};

}  // namespace NSPlCorvelle

#endif  // CORVELLE_BASE_LOGTEXT_H
