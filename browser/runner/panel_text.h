// Small helpers the service panel's parts share: texts between Qt and the
// service's UTF-8, and its JSON answers.
#ifndef CORVELLE_BROWSER_PANEL_TEXT_H
#define CORVELLE_BROWSER_PANEL_TEXT_H

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <string>

namespace corvelle_runner {

inline std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QJsonObject ParseObject(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

}  // namespace corvelle_runner

#endif  // CORVELLE_BROWSER_PANEL_TEXT_H
