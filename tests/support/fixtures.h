#pragma once
// Paths of the test data files in tests/fixtures/.

#include <QByteArray>
#include <QFile>
#include <QString>

inline QString fixturePath(const QString& relative) {
  return QStringLiteral(ORVANTA_FIXTURES) + "/" + relative;
}

inline QByteArray readFixture(const QString& relative) {
  QFile f(fixturePath(relative));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}
