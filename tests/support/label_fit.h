#pragma once
// Whether a label shows its text whole: inside `frame`, not cut at its right or bottom. A label
// that does not wrap must be as wide as its text; one that wraps as high as its lines; with
// `oneLine` a wrapping one must also keep its text on one line.
#include <QLabel>
#include <QString>

// Empty when the label shows whole, else what is cut.
inline QString ovLabelCut(const QLabel* label, const QWidget* frame, bool oneLine = false) {
  const QString name = QStringLiteral("\"%1\"").arg(label->text());
  if (!label->isVisibleTo(frame)) return name + QStringLiteral(" hidden");
  const QRect box(label->mapTo(frame, QPoint(0, 0)), label->size());
  if (!frame->rect().contains(box)) return name + QStringLiteral(" outside its frame");
  const int width = label->contentsRect().width();
  const int advance = label->fontMetrics().horizontalAdvance(label->text());
  if (!label->wordWrap() && label->sizeHint().width() > label->width())
    return name + QStringLiteral(" cut at the right: %1 of %2 wide")
                      .arg(label->width())
                      .arg(label->sizeHint().width());
  if (label->wordWrap() && label->heightForWidth(label->width()) > label->height())
    return name + QStringLiteral(" cut at the bottom");
  if (oneLine && advance > width)
    return name + QStringLiteral(" broken: %1 wide in %2").arg(advance).arg(width);
  return {};
}
