#pragma once
// Fitting outside text into a few lines: what does not fit is cut with an ellipsis.

#include <QFont>
#include <QString>

// `text` cut to `maxLines` lines of `width`, the last one ending in "…" when cut.
QString ovElideLines(const QString& text, const QFont& font, int width, int maxLines);
