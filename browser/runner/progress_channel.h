// The progress channel: a file descriptor that a program running
// corvelle-page-runner gives it with --progress-fd, on which only the runner
// writes, one record a line, "<kind> <text>":
//   "open corvelle-page-runner"  first, once the runner has taken the channel;
//   "page <text>"                each text the page hands to
//                                window.corvelleRunner.progress();
//   "runner <line>"              each of the runner's own messages (what it
//                                also prints on stderr, but never the page's
//                                console lines, script errors or dialogs).
// A record's text holds no line break (written as \n and \r).  Nothing the
// page prints, nor the plug-in or a library it loads logs, reaches the
// channel: the reader (corvelle-device-check) needs no guess at which
// stderr line is whose.
#ifndef CORVELLE_BROWSER_PROGRESS_CHANNEL_H
#define CORVELLE_BROWSER_PROGRESS_CHANNEL_H

namespace corvelle_runner::progress {

inline constexpr char kOption[] = "progress-fd";
inline constexpr char kOpenKind[] = "open";
inline constexpr char kOpenText[] = "corvelle-page-runner";
inline constexpr char kPageKind[] = "page";
inline constexpr char kRunnerKind[] = "runner";

}  // namespace corvelle_runner::progress

#endif  // CORVELLE_BROWSER_PROGRESS_CHANNEL_H
