#include "core/graphemes.h"

#include <QTextBoundaryFinder>

qsizetype ovGraphemeCount(QStringView text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype n = 0;
  while (finder.toNextBoundary() != -1) ++n;
  return n;
}

QString ovGraphemePrefix(const QString& text, qsizetype count) {
  if (count <= 0) return QString();
  // Each character is at least one code unit, so a short text has nothing to cut.
  if (text.size() <= count) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype n = 0;
  qsizetype end = 0;
  while (n < count) {
    const qsizetype at = finder.toNextBoundary();
    if (at == -1) return text;
    end = at;
    ++n;
  }
  return text.left(end);
}
