/*
 * Draws the metrics as a grid of self-painted cells. setMetrics compares the new figures with
 * those held and, when they differ, throws the cells away and builds new ones, so a cell keeps its
 * own copy of one metric and has no update path. Blank cells fill up the last row so that its
 * borders run through.
 */
#include "screens/home/metrics_grid.h"

#include <QGridLayout>
#include <QPainter>
#include <QtMath>

#include "theme/colors.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"

namespace {

QColor rule() {
  QColor c = OvColors::text();
  c.setAlphaF(0.10);
  return c;
}

// Thin right and bottom borders, as every cell of the grid has.
void drawBorders(QPainter& p, const QRect& r) {
  // QRect::right() and bottom() are the last pixels inside the rectangle, so the lines stay within
  // the cell. No cell draws its left or top side, which keeps shared edges one pixel thick.
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), rule());
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rule());
}

}  // namespace

// One metric: its label in capitals, its value and its note, each on one cut line.
class _Cell : public QWidget {
 public:
  _Cell(const OvMetric& metric, bool compact, QWidget* parent)
      : QWidget(parent), _metric(metric), _compact(compact) {
    // The width ignores the text, so long notes cannot widen a column; they are cut at painting.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(_compact ? 78 : 86);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawBorders(p, rect());
    const int pad = _compact ? 10 : 14;
    const int w = qMax(1, width() - 2 * pad);
    auto line = [&](const OvTextStyle& s, int y, const QString& text) {
      p.setFont(s.font());
      p.setPen(s.color);
      const int h = qCeil(s.lineHeight());
      p.drawText(QRect(pad, y, w, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 ovElideLine(text, p.fontMetrics(), w));
      return h;
    };
    OvTextStyle label = OvText::sectionLabel().withSize(_compact ? 11 : 12);
    label.letterSpacing = 1.0;
    OvTextStyle value = OvText::mono({.color = OvColors::text(), .letterSpacing = 0,
                                      .size = _compact ? 17.0 : 19.0, .weight = 500});
    value.height = 1.3;
    const OvTextStyle note = OvText::note().withSize(12).withColor(OvColors::neutral500());
    int y = pad - 2;
    y += line(label, y, _metric.label.toUpper()) + 2;
    y += line(value, y, _metric.value);
    line(note, y, _metric.note);
  }

 private:
  OvMetric _metric;
  bool _compact;
};

// The blank that pads a last row that is not full.
class _EmptyCell : public QWidget {
 public:
  explicit _EmptyCell(QWidget* parent) : QWidget(parent) {
    // Has no height of its own: its row also holds at least one real cell, which sets the height.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    drawBorders(p, rect());
  }
};

MetricsGrid::MetricsGrid(bool compact, QWidget* parent) : QWidget(parent), _compact(compact) {
  // setMetrics casts layout() back to QGridLayout without a check, so the layout type must not
  // change here alone.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  for (int c = 0; c < kColumns; ++c) grid->setColumnStretch(c, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MetricsGrid::setMetrics(const std::vector<OvMetric>& metrics) {
  if (metrics == _metrics && !_cells.empty()) return;
  _metrics = metrics;
  auto* grid = static_cast<QGridLayout*>(layout());
  // Deleting a widget also takes it out of the layout, which frees its place for the new cells.
  for (QWidget* w : _cells) delete w;
  _cells.clear();
  const int count = int(_metrics.size());
  // Rounds up to whole rows: 6 metrics give 2 rows, 7 give 3 rows with two blanks, none gives no
  // rows.
  const int rows = (count + kColumns - 1) / kColumns;
  for (int i = 0; i < rows * kColumns; ++i) {
    QWidget* cell = i < count ? static_cast<QWidget*>(new _Cell(_metrics[size_t(i)], _compact, this))
                              : new _EmptyCell(this);
    grid->addWidget(cell, i / kColumns, i % kColumns);
    _cells.push_back(cell);
  }
  updateGeometry();
}
