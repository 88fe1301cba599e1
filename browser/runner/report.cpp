#include "report.h"

#include <cstdio>

namespace corvelle_runner {

QByteArray ReportLine(const QString& line) {
  return QStringLiteral("corvelle-page-runner: %1\n").arg(line).toLocal8Bit();
}

void Report(const QString& line) {
  const QByteArray text = ReportLine(line);
  std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
  std::fflush(stderr);
}

}  // namespace corvelle_runner
