#pragma once
// Fitting outside text into a few lines: what does not fit is cut with an ellipsis.

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>

// `text` cut to `maxLines` lines of `width`, the last one ending in "…" when cut.
QString ovElideLines(const QString& text, const QFont& font, int width, int maxLines);

// One line of `text` cut to `width`. A text whose advance fits is kept whole: elidedText alone
// cuts a text measured to the very pixel of its room.
QString ovElideLine(const QString& text, const QFontMetrics& fm, int width);
QString ovElideLine(const QString& text, const QFontMetricsF& fm, qreal width);
