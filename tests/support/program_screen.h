#pragma once
// Looking at the real program from outside under X: its log as text, its window on the
// virtual screen.
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

inline QString ovReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The program's window on the black root of the virtual screen.
inline QRect ovWindowOn(const QImage& screen) {
  QRect r;
  for (int y = 0; y < screen.height(); y += 2)
    for (int x = 0; x < screen.width(); x += 2)
      if ((screen.pixel(x, y) & 0xffffff) != 0) r |= QRect(x, y, 1, 1);
  return r;
}
