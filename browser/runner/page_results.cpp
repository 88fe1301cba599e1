/*
 * Judges the JSON text a page left as its results and gives a pass or fail Verdict with a one-line
 * summary. JudgeResults parses the text and lets a boolean "ok" decide first. Otherwise it passes
 * "failures" to JudgeFailures, which accepts an array or a count and names at most kNamedFailures
 * entries through ListFailures and DescribeFailure. When the page gives neither field, the number
 * of uncaught script errors decides.
 */
#include "page_results.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace corvelle_runner {
namespace {

// At most this many failure names go into the one-line summary.
constexpr int kNamedFailures = 3;

Verdict Pass(const QString& summary) {
  return Verdict{true, summary};
}
Verdict Fail(const QString& summary) {
  return Verdict{false, summary};
}

// A string is used as it is, and an object by its first string among "name", "check" and
// "message". Anything else becomes compact JSON, wrapped in an array because QJsonDocument holds
// only arrays and objects: {"line": 3} shows as [{"line":3}].
QString DescribeFailure(const QJsonValue& failure) {
  if (failure.isString()) return failure.toString();
  if (failure.isObject()) {
    const QJsonObject object = failure.toObject();
    for (const char* key : {"name", "check", "message"}) {
      const QJsonValue value = object.value(QLatin1String(key));
      if (value.isString()) return value.toString();
    }
  }
  return QString::fromUtf8(QJsonDocument(QJsonArray{failure}).toJson(QJsonDocument::Compact));
}

QString ListFailures(const QJsonArray& failures) {
  QStringList names;
  // Five failures give the first three descriptions followed by "; and 2 more".
  for (int i = 0; i < failures.size() && i < kNamedFailures; ++i) {
    names << DescribeFailure(failures.at(i));
  }
  QString text = names.join(QStringLiteral("; "));
  if (failures.size() > kNamedFailures) {
    text += QStringLiteral("; and %1 more").arg(failures.size() - kNamedFailures);
  }
  return text;
}

Verdict JudgeFailures(const QJsonValue& failures) {
  if (failures.isArray()) {
    const QJsonArray list = failures.toArray();
    if (list.isEmpty()) return Pass(QStringLiteral("no failures reported"));
    return Fail(QStringLiteral("%1 failure(s): %2").arg(list.size()).arg(ListFailures(list)));
  }
  if (failures.isDouble()) {
    // Only exactly 0 passes, so a negative or fractional count fails: 2 gives "2 failure(s)
    // reported".
    const double count = failures.toDouble();
    if (count == 0) return Pass(QStringLiteral("no failures reported"));
    return Fail(QStringLiteral("%1 failure(s) reported").arg(count));
  }
  // A string, boolean, object or null under "failures" fails here.
  return Fail(QStringLiteral("\"failures\" is neither an array nor a number"));
}

}  // namespace

Verdict JudgeResults(const QString& resultsJson, int scriptErrors) {
  // A page that gives no verdict of its own passes unless a script error
  // went uncaught.
  const auto passUnlessErrors = [scriptErrors](const QString& summary) {
    if (scriptErrors > 0) {
      return Fail(QStringLiteral("%1 uncaught script error(s), and the page reported no "
                                 "verdict of its own")
                      .arg(scriptErrors));
    }
    return Pass(summary);
  };
  // Text of whitespace alone counts as no results.
  if (resultsJson.trimmed().isEmpty()) {
    return passUnlessErrors(QStringLiteral("page reported no results"));
  }
  QJsonParseError error{};
  // Wrapped in an array so that any JSON value, not only an object, parses.
  const QJsonDocument document =
      QJsonDocument::fromJson(QStringLiteral("[%1]").arg(resultsJson).toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray() ||
      document.array().size() != 1) {
    return Fail(QStringLiteral("results are not valid JSON"));
  }
  const QJsonValue results = document.array().at(0);
  // A literal null is treated the same as results left undefined.
  if (results.isNull()) return passUnlessErrors(QStringLiteral("page reported no results"));
  if (!results.isObject()) return Fail(QStringLiteral("results are not an object"));

  const QJsonObject object = results.toObject();
  const QJsonValue ok = object.value(QStringLiteral("ok"));
  const QJsonValue failures = object.value(QStringLiteral("failures"));
  // "ok" true passes even if "failures" lists entries. "ok" false names the failures when there is
  // a non-empty array, else it gives a plain failure.
  if (ok.isBool()) {
    if (ok.toBool()) return Pass(QStringLiteral("page reported ok"));
    if (failures.isArray() && !failures.toArray().isEmpty()) return JudgeFailures(failures);
    return Fail(QStringLiteral("page reported ok: false"));
  }
  // An "ok" of another type, such as "yes", fails whatever "failures" says.
  if (!ok.isUndefined()) return Fail(QStringLiteral("\"ok\" is not a boolean"));
  // With "failures" present, the verdict ignores the count of script errors.
  if (!failures.isUndefined()) return JudgeFailures(failures);
  return passUnlessErrors(QStringLiteral("no failures reported"));
}

}  // namespace corvelle_runner
