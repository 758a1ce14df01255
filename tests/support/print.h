/*
 * Writes Qt strings quoted, as UTF-8, for GoogleTest, which finds PrintTo by argument-dependent
 * lookup beside Qt's global types.
 */
#pragma once
// Readable failure messages for Qt texts.

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '[';
  for (const auto& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << ']';
}
