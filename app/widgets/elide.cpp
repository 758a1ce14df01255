/*
 * Finds where the last allowed line starts by laying the text out, then cuts everything from there
 * on as a single line.
 */
#include "widgets/elide.h"

#include <algorithm>

#include <QFontMetrics>
#include <QTextLayout>

QString ovElideLines(const QString& text, const QFont& font, int width, int maxLines) {
  if (maxLines <= 0 || width <= 0) return {};
  QTextLayout layout(text, font);
  layout.beginLayout();
  int lastStart = 0;
  int lines = 0;
  bool more = false;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With maxLines 3 this notes the third line's start; a fourth line proves there is more.
    if (lines == maxLines - 1) lastStart = line.textStart();
    if (++lines > maxLines) {
      more = true;
      break;
    }
  }
  layout.endLayout();
  if (!more) return text;
  // Folding whitespace makes the remainder one line to measure.
  return text.left(lastStart) + ovElideLine(text.mid(lastStart).simplified(), QFontMetrics(font), width);
}

QString ovElideLine(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  // A negative width counts as zero.
  return fm.elidedText(text, Qt::ElideRight, std::max(0, width));
}

QString ovElideLine(const QString& text, const QFontMetricsF& fm, qreal width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  return fm.elidedText(text, Qt::ElideRight, std::max<qreal>(0, width));
}
