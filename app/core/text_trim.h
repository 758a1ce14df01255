#pragma once
// The one trim for user text: Unicode white space (the White_Space property) and the
// byte-order mark U+FEFF, at both ends or at one.

#include <QChar>
#include <QString>
#include <QStringView>

inline bool ovIsTrimSpace(char16_t c) { return c == 0xFEFF || QChar::isSpace(char32_t(c)); }

inline QStringView ovTrimStartView(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && ovIsTrimSpace(text[i].unicode())) ++i;
  return text.mid(i);
}
inline QStringView ovTrimEndView(QStringView text) {
  qsizetype n = text.size();
  while (n > 0 && ovIsTrimSpace(text[n - 1].unicode())) --n;
  return text.first(n);
}
inline QStringView ovTrimView(QStringView text) { return ovTrimEndView(ovTrimStartView(text)); }
inline QString ovTrim(QStringView text) { return ovTrimView(text).toString(); }
