#pragma once
// Looking at the real program from outside under X: its log as text, its window on the
// virtual screen.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>
#include <cstdlib>
#include <utility>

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

// Pixels of `area` within `tolerance` levels of `rgb` in each channel.
inline int ovPixelsNear(const QImage& img, const QRect& area, QRgb rgb, int tolerance = 6) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb c = img.pixel(x, y);
      if (std::abs(qRed(c) - qRed(rgb)) <= tolerance &&
          std::abs(qGreen(c) - qGreen(rgb)) <= tolerance &&
          std::abs(qBlue(c) - qBlue(rgb)) <= tolerance)
        ++n;
    }
  return n;
}

// Pixels of `area` of a warm hue, red well over blue: the watch ink's amber in either palette,
// even where its thin strokes blend into a cool fill.
inline int ovWarmPixels(const QImage& img, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = img.pixel(x, y);
      n += qRed(p) - qBlue(p) > 50 && qRed(p) > qGreen(p);
    }
  return n;
}

// A left click at a point of the virtual screen, as a user's pointer gives it.
inline void ovClickAt(const QPoint& at) {
  QProcess::execute(QStringLiteral("python3"),
                    {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"), QStringLiteral("click"),
                     QString::number(at.x()), QString::number(at.y())});
}

// A key as the user's keyboard gives it (XTEST): "Tab", "Shift_L+Tab", "space", "a".
inline void ovPressKey(const QString& key) {
  QProcess::execute(QStringLiteral("python3"), {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"),
                                                QStringLiteral("key"), key});
}

// The keys of a text one straight after another, so a search field searches once, for all of it.
inline void ovTypeText(const QString& text) {
  QProcess::execute(QStringLiteral("python3"), {QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"),
                                                QStringLiteral("type"), text});
}

// Drags with the left button held, as a user pans a map: each pair of points from its first to
// its second in small steps, one drag after the other.
inline void ovDragOn(const QList<std::pair<QPoint, QPoint>>& drags) {
  QStringList args{QStringLiteral(ORVANTA_SOURCE_DIR "/tools/xctl.py"), QStringLiteral("drag")};
  for (const auto& [from, to] : drags)
    args << QString::number(from.x()) << QString::number(from.y()) << QString::number(to.x())
         << QString::number(to.y());
  QProcess::execute(QStringLiteral("python3"), args);
}

// Clicks the wide window's rail at its n-th entry (1 Home, 2 Map, 3 Alerts, 4 Lightning,
// 5 Places), 42 px apart.
inline void ovClickRailEntry(const QRect& window, int n) {
  ovClickAt(window.topLeft() + QPoint(28, 66 + 42 * (n - 1)));
}

// Waits until the program's window is mapped at least `minWidth` wide (it may come a moment
// after the program's first request); `screen` and `window` hold the last look.
[[nodiscard]] inline bool ovWaitForWindow(QImage& screen, QRect& window, int minWidth = 1200,
                                          int timeoutMs = 40000) {
  return QTest::qWaitFor(
      [&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        window = ovWindowOn(screen);
        return window.isValid() && window.width() >= minWidth;
      },
      timeoutMs);
}
