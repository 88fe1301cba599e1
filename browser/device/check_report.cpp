/*
 * Turns what the page runner wrote on its progress channel, together with how its process ended,
 * into a report of checks, and renders that report as text lines or JUnit XML; it also checks a
 * plan file's JSON syntax. ProgressReader::Read takes one channel line at a time: only after a
 * valid opening line does it accept runner lines and page lines, and ReadPage turns page JSON into
 * the announced check list, a problem, the done flag or one check's status. BuildReport reads that
 * reader's state with the RunEnd, and ReportLines, SummaryLine and JUnitXml only read the finished
 * Report. Any line the reader cannot place is kept in garbled_, and BuildReport fails the run on
 * it.
 */
#include "check_report.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMap>
#include <QXmlStreamWriter>
#include <algorithm>

#include "progress_channel.h"

namespace corvelle_device {
namespace {

// A plan file larger than this (1 << 20 = 1,048,576 bytes) is rejected by CheckPlanSyntax before
// it is read.
constexpr qint64 kMaxPlanBytes = 1 << 20;

// Pass, fail and skip are final; pending and running are not, so ReadPage keeps accepting status
// lines for a check until it reaches one of these three.
bool Settled(Status status) {
  return status == Status::kPass || status == Status::kFail || status == Status::kSkip;
}

const char* StatusWord(Status status) {
  // Any status other than pass or skip prints as FAIL, including pending and running, which
  // BuildReport has already turned into failures.
  switch (status) {
    case Status::kPass: return "PASS";
    case Status::kSkip: return "SKIP";
    default: return "FAIL";
  }
}

// How the run ended, when it did not end well.
QString HowItEnded(const RunEnd& end, const ProgressReader& progress) {
  QString why;
  switch (end.kind) {
    case RunEnd::Kind::kCrashed:
    case RunEnd::Kind::kNotStarted:
      why = end.what;
      break;
    case RunEnd::Kind::kTimedOut:
      why = QStringLiteral("the page runner did not end in time and was stopped");
      break;
    case RunEnd::Kind::kExited:
      // Exit code 2 is reported as a time-out; every other code is reported by its number. Only an
      // ordinary exit gets the runner's last line appended.
      why = end.exitCode == 2 ? QStringLiteral("time-out")
                              : QStringLiteral("the page runner ended with status %1").arg(end.exitCode);
      if (!progress.lastRunnerLine().isEmpty()) why += QStringLiteral(" (%1)").arg(progress.lastRunnerLine());
      break;
  }
  return why;
}

// Why a check that did not settle failed.
QString Unfinished(Status status, const QString& why) {
  // A check the page had started reads "did not finish"; any other unsettled status, such as
  // pending, reads "not run".
  return status == Status::kRunning ? QStringLiteral("did not finish: %1").arg(why)
                                    : QStringLiteral("not run: %1").arg(why);
}

}  // namespace

void ProgressReader::Read(const QString& line) {
  namespace progress = corvelle_runner::progress;
  // Splits at the first space only, so page JSON that holds spaces stays whole in text; a line
  // with no space is all kind, with empty text.
  const int space = line.indexOf(QLatin1Char(' '));
  const QString kind = space < 0 ? line : line.left(space);
  const QString text = space < 0 ? QString() : line.mid(space + 1);
  // Taken before started_ is set, so only the very first line can open the channel. If that line
  // is anything else, first stays false from then on and every later line is garbled too.
  const bool first = !started_;
  started_ = true;
  if (!opened_) {
    // The runner opens the channel before it writes anything else to it; a
    // channel that starts otherwise is not the runner's, whatever follows.
    if (first && kind == QLatin1String(progress::kOpenKind) &&
        text == QLatin1String(progress::kOpenText)) {
      opened_ = true;
    } else {
      garbled_ << line;
    }
  } else if (kind == QLatin1String(progress::kRunnerKind)) {
    lastRunnerLine_ = text;
  } else if (kind == QLatin1String(progress::kPageKind)) {
    ReadPage(line, text);
  } else {
    garbled_ << line;
  }
}

void ProgressReader::ReadPage(const QString& line, const QString& text) {
  const QByteArray json = text.toUtf8();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // Text that is not valid JSON, or is JSON but not an object, is garbled.
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    garbled_ << line;
    return;
  }
  const QJsonObject object = document.object();
  // Ids must run 0, 1, 2, … in list order and each name must be non-empty. Given ids [0, 2], the
  // second entry finds size 1 and the whole list is dropped, including entries already added;
  // announced_ is reset so a later list can still be read.
  if (object.contains(QLatin1String("checks"))) {
    if (announced_) {
      garbled_ << line;  // announced once; a second list would rewrite history
      return;
    }
    announced_ = true;
    const QJsonArray list = object.value(QLatin1String("checks")).toArray();
    for (const QJsonValue& entry : list) {
      const QJsonObject c = entry.toObject();
      Check check;
      check.id = c.value(QLatin1String("id")).toInt(-1);
      check.group = c.value(QLatin1String("group")).toString();
      check.name = c.value(QLatin1String("name")).toString();
      if (check.id != static_cast<int>(checks_.size()) || check.name.isEmpty()) {
        garbled_ << line;
        checks_.clear();
        announced_ = false;
        return;
      }
      checks_.push_back(check);
    }
    return;
  }
  if (object.contains(QLatin1String("problem"))) {
    // Each problem line replaces the one before it. An empty problem still gets a reason, because
    // BuildReport treats a non-empty problem as a setup error.
    problem_ = object.value(QLatin1String("problem")).toString();
    if (problem_.isEmpty()) problem_ = QStringLiteral("the check page cannot run (no reason given)");
    return;
  }
  // A missing or non-boolean "done" reads as false, so the line falls through to status parsing.
  if (object.value(QLatin1String("done")).toBool()) {
    done_ = true;
    return;
  }
  const int id = object.value(QLatin1String("id")).toInt(-1);
  const QString status = object.value(QLatin1String("status")).toString();
  // A missing id reads as -1 and is rejected. Because ids index the announced list, a status line
  // that comes before the list is garbled.
  if (id < 0 || id >= static_cast<int>(checks_.size())) {
    garbled_ << line;
    return;
  }
  Check& check = checks_[static_cast<size_t>(id)];
  // Running may repeat and may be followed by pass, fail or skip; once one of those three is set,
  // later lines for that check are rejected.
  if (Settled(check.status)) {
    garbled_ << line;  // an outcome is given once
    return;
  }
  static const QMap<QString, Status> kStatuses = {{QStringLiteral("running"), Status::kRunning},
                                                  {QStringLiteral("pass"), Status::kPass},
                                                  {QStringLiteral("fail"), Status::kFail},
                                                  {QStringLiteral("skip"), Status::kSkip}};
  if (!kStatuses.contains(status)) {
    garbled_ << line;
    return;
  }
  check.status = kStatuses.value(status);
  // The detail is replaced on every accepted status line; a line without one clears it.
  check.detail = object.value(QLatin1String("detail")).toString();
  return;
}

Report BuildReport(const ProgressReader& progress, const RunEnd& end) {
  Report report;
  // Exit code 3 with no announced list is taken as the runner refusing the page.
  const bool refused = end.kind == RunEnd::Kind::kExited && end.exitCode == 3;
  // Setup errors are chosen in this order: the page's problem, a runner that never started, no
  // opened channel, then a refusal. Any one of them yields kExitSetupError with no entries.
  if (!progress.problem().isEmpty()) {
    report.setupError = progress.problem();
  } else if (end.kind == RunEnd::Kind::kNotStarted) {
    report.setupError = end.what;
  } else if (!progress.opened()) {
    // Without its own channel the runner's report could not be told from
    // what the page, the plug-in or the library print: not used at all.
    report.setupError = QStringLiteral("the page runner %1 gave no progress channel (--%2): %3")
                            .arg(end.runner, QLatin1String(corvelle_runner::progress::kOption),
                                 HowItEnded(end, progress));
  } else if (refused && !progress.announced()) {
    report.setupError = progress.lastRunnerLine().isEmpty()
                            ? QStringLiteral("the page runner refused to run the check page")
                            : QStringLiteral("the page runner: %1").arg(progress.lastRunnerLine());
  }
  if (!report.setupError.isEmpty()) {
    report.status = kExitSetupError;
    return report;
  }

  // With no announced list there are no checks, so a single failing "page" entry carries the
  // reason, worded as "not run".
  if (!progress.announced()) {
    report.entries.push_back({QStringLiteral("page"), QStringLiteral("the check page runs"),
                              Status::kFail, Unfinished(Status::kPending, HowItEnded(end, progress))});
  }
  for (const Check& check : progress.checks()) {
    ReportEntry entry{check.group, check.name, check.status, check.detail};
    // An unsettled check fails, and its detail replaces whatever the page last wrote with how the
    // run ended.
    if (!Settled(check.status)) {
      entry.status = Status::kFail;
      entry.detail = Unfinished(check.status, HowItEnded(end, progress));
    }
    report.entries.push_back(entry);
  }
  // The page and the runner must agree that the run ended well: the page
  // said it was done, its lines were all readable, and the runner passed it.
  QStringList problems;
  // Done is only required once a list was announced; without one, the entry above already reports
  // the failure.
  if (progress.announced() && !progress.done()) {
    problems << QStringLiteral("the page did not say it was done");
  }
  if (!progress.garbled().isEmpty()) {
    problems << QStringLiteral("%1 unreadable progress line(s), the first: %2")
                    .arg(progress.garbled().size())
                    .arg(progress.garbled().front());
  }
  // The runner's verdict must be the page's: passed (0) when no check
  // failed, failed (1) when one did.  Anything else ended the run early.
  const bool pageFailed = std::any_of(progress.checks().begin(), progress.checks().end(),
                                      [](const Check& check) { return check.status == Status::kFail; });
  // Example: with one failed check, the only agreeing end is an ordinary exit with code 1; an exit
  // with code 0, a crash or a time-out is added as a problem.
  const bool runnerAgrees = end.kind == RunEnd::Kind::kExited && end.exitCode == (pageFailed ? 1 : 0);
  if (progress.announced() && !runnerAgrees) problems << HowItEnded(end, progress);
  if (!problems.isEmpty()) {
    report.entries.push_back({QStringLiteral("page"), QStringLiteral("the check page ends normally"),
                              Status::kFail, problems.join(QStringLiteral("; "))});
  }

  // Every entry that is neither pass nor skip counts as failed, including the synthetic "page"
  // entries.
  for (const ReportEntry& entry : report.entries) {
    if (entry.status == Status::kPass) ++report.passed;
    else if (entry.status == Status::kSkip) ++report.skipped;
    else ++report.failed;
  }
  // Failed outranks skipped, and skipped outranks passed: a single skip with no failures still
  // gives kExitSkipped.
  report.status = report.failed > 0 ? kExitFailed : report.skipped > 0 ? kExitSkipped : kExitPassed;
  return report;
}

QString OneLine(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const ushort u = c.unicode();
    if (u == '\n') out += QLatin1String("\\n");
    else if (u == '\r') out += QLatin1String("\\r");
    else if (u == '\t') out += QLatin1String("\\t");
    else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029) {
      out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

QString SummaryLine(const Report& report) {
  if (!report.setupError.isEmpty()) {
    return QStringLiteral("corvelle-device-check: nothing checked: %1").arg(OneLine(report.setupError));
  }
  // The check count is the number of entries, so it includes any synthetic "page" entries.
  return QStringLiteral("corvelle-device-check: %1 checks: %2 passed, %3 failed, %4 skipped")
      .arg(report.entries.size())
      .arg(report.passed)
      .arg(report.failed)
      .arg(report.skipped);
}

QString ReportLines(const Report& report) {
  QString lines;
  for (const ReportEntry& entry : report.entries) {
    lines += QStringLiteral("%1 %2: %3").arg(QLatin1String(StatusWord(entry.status)), entry.group,
                                             OneLine(entry.name));
    // A passing entry's detail is left out of the text report; JUnitXml writes it as system-out.
    if (!entry.detail.isEmpty() && entry.status != Status::kPass) {
      lines += QStringLiteral(": ") + OneLine(entry.detail);
    }
    lines += QLatin1Char('\n');
  }
  lines += SummaryLine(report) + QLatin1Char('\n');
  return lines;
}

namespace {

// Only characters XML 1.0 allows; the others written as \uXXXX.
QString XmlText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const ushort u = c.unicode();
    // A valid surrogate pair is copied whole. A lone surrogate, 0xFFFE, 0xFFFF and any control
    // other than tab, LF and CR are not XML 1.0 characters and are escaped instead.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);
      continue;
    }
    const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
                         (u >= 0xE000 && u <= 0xFFFD);
    if (allowed) out += c;
    else out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
  }
  return out;
}

}  // namespace

QByteArray JUnitXml(const Report& report) {
  QByteArray xml;
  QXmlStreamWriter writer(&xml);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  writer.writeStartElement(QStringLiteral("testsuites"));
  writer.writeAttribute(QStringLiteral("name"), QStringLiteral("corvelle-device-check"));
  // A setup error becomes one suite holding one testcase counted as an error, not a failure, with
  // fixed counts of 1 and 0.
  if (!report.setupError.isEmpty()) {
    writer.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("failures"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), QStringLiteral("corvelle-device-check.setup"));
    writer.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("failures"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    writer.writeStartElement(QStringLiteral("testcase"));
    writer.writeAttribute(QStringLiteral("classname"), QStringLiteral("corvelle-device-check.setup"));
    writer.writeAttribute(QStringLiteral("name"), QStringLiteral("the checks can run"));
    writer.writeStartElement(QStringLiteral("error"));
    // The message attribute is flattened by OneLine, while the element body keeps the error's own
    // line breaks.
    writer.writeAttribute(QStringLiteral("message"), XmlText(OneLine(report.setupError)));
    writer.writeCharacters(XmlText(report.setupError));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
  }

  writer.writeAttribute(QStringLiteral("tests"), QString::number(report.entries.size()));
  writer.writeAttribute(QStringLiteral("failures"), QString::number(report.failed));
  writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
  writer.writeAttribute(QStringLiteral("skipped"), QString::number(report.skipped));
  // Groups in the order they first appear.
  QStringList groups;
  // Suites follow the order in which each group first appears among the entries, and each suite
  // rescans all entries for its members.
  for (const ReportEntry& entry : report.entries) {
    if (!groups.contains(entry.group)) groups << entry.group;
  }
  for (const QString& group : groups) {
    int tests = 0, failures = 0, skipped = 0;
    for (const ReportEntry& entry : report.entries) {
      if (entry.group != group) continue;
      ++tests;
      // As in BuildReport, anything that is neither pass nor skip counts as a failure, so the
      // suite counts add up to the totals written above.
      if (entry.status == Status::kSkip) ++skipped;
      else if (entry.status != Status::kPass) ++failures;
    }
    const QString suite = QStringLiteral("corvelle-device-check.") + XmlText(group);
    writer.writeStartElement(QStringLiteral("testsuite"));
    writer.writeAttribute(QStringLiteral("name"), suite);
    writer.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    writer.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    writer.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("skipped"), QString::number(skipped));
    for (const ReportEntry& entry : report.entries) {
      if (entry.group != group) continue;
      writer.writeStartElement(QStringLiteral("testcase"));
      writer.writeAttribute(QStringLiteral("classname"), suite);
      writer.writeAttribute(QStringLiteral("name"), XmlText(entry.name));
      if (entry.status == Status::kSkip) {
        writer.writeStartElement(QStringLiteral("skipped"));
        writer.writeAttribute(QStringLiteral("message"), XmlText(OneLine(entry.detail)));
        writer.writeEndElement();
      } else if (entry.status != Status::kPass) {
        writer.writeStartElement(QStringLiteral("failure"));
        writer.writeAttribute(QStringLiteral("message"), XmlText(OneLine(entry.detail)));
        writer.writeCharacters(XmlText(entry.detail));
        writer.writeEndElement();
      } else if (!entry.detail.isEmpty()) {
        writer.writeTextElement(QStringLiteral("system-out"), XmlText(entry.detail));
      }
      writer.writeEndElement();
    }
    writer.writeEndElement();
  }
  writer.writeEndElement();
  writer.writeEndDocument();
  return xml;
}

// Returns an empty string when the file is a JSON object; otherwise a message in path:line:column
// form, or path alone when the file cannot be checked at all.
QString CheckPlanSyntax(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("%1: no such file").arg(path);
  if (!info.isFile()) return QStringLiteral("%1: not a regular file").arg(path);
  if (info.size() > kMaxPlanBytes) {
    return QStringLiteral("%1: larger than %2 bytes").arg(path).arg(kMaxPlanBytes);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return QStringLiteral("%1: %2").arg(path, file.errorString());
  }
  const QByteArray data = file.readAll();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError) {
    // The offset counts bytes; lines and columns are 1-based, in bytes.
    const QByteArray before = data.left(error.offset);
    const int line = before.count('\n') + 1;
    const int column = static_cast<int>(before.size() - (before.lastIndexOf('\n') + 1)) + 1;
    return QStringLiteral("%1:%2:%3: %4").arg(path).arg(line).arg(column).arg(error.errorString());
  }
  // Valid JSON that is not an object, such as an array, is reported at 1:1.
  if (!document.isObject()) return QStringLiteral("%1:1:1: not a JSON object").arg(path);
  return QString();
}

}  // namespace corvelle_device
