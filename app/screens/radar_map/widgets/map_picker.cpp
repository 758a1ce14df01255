/*
 * Builds, places and paints the chooser that opens when one tap hits several map features.
 * refresh() reads the console's point and picks, remakes the rows only when their keys differ,
 * then shows, raises and places the card; a resize or new insets run the same placement. Choices
 * and dismissals are passed to the console, and the picker hides when a later refresh() finds no
 * point or fewer than two picks. The widget itself spans the map area, while the visible card is a
 * child whose shadow the parent paints.
 */
#include "screens/radar_map/widgets/map_picker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "models/storm.h"
#include "theme/colors.h"
#include "theme/shadow.h"
#include "theme/significance.h"
#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "widgets/elide.h"
#include "widgets/page_scroll.h"
#include "widgets/time_texts.h"

namespace {
constexpr double kPickerRadius = 8;

OvTextStyle pickerTitleStyle() {
  OvTextStyle s = OvText::rowTitle().withSize(14 * ovTextScale()).withColor(OvColors::text());
  s.weight = 500;
  return s;
}

OvTextStyle alertDetailStyle() {
  OvTextStyle s = OvText::rowMeta().withSize(12 * ovTextScale()).withColor(OvColors::neutral500());
  s.tabularFigures = true;
  return s;
}

OvTextStyle cellDetailStyle() {
  return OvText::mono({.color = OvColors::neutral500(), .size = 12 * ovTextScale()});
}

OvTextStyle headingStyle() {
  OvTextStyle s = OvText::sectionLabel().withSize(13 * ovTextScale());
  s.letterSpacing = 0.9;
  return s;
}

// The letter keeps an alert and a cell with the same number apart: alert 12 gives "a12", storm 12
// gives "c12". std::get throws for a kind it does not name, so a further kind of pick needs its
// own branch here and in the row's getters.
QString pickKey(const MapPick& pick) {
  if (const auto* a = std::get_if<AlertPick>(&pick)) return QStringLiteral("a") + QString::number(a->alert.id);
  return QStringLiteral("c") + QString::number(std::get<CellPick>(pick).cell.stormId);
}

// A missing probability reads as 0. Halves round away from zero, so 42.5 gives "43"; the caller
// adds any wording around the figure.
QString percent(std::optional<double> p) { return QString::number(std::lround(p.value_or(0))); }

// The card: surface at 0.97, neutral 800 outline, radius 8; the picker paints its shadow.
class Card : public QWidget {
 public:
  explicit Card(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.setBrush(ovWithAlpha(OvColors::surface(), 0.97));
    // The half-pixel inset centres the 1-wide outline on whole pixels, so it stays sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPickerRadius, kPickerRadius);
  }
  void resizeEvent(QResizeEvent*) override {
    // The rows' hover tint keeps to the rounded corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kPickerRadius, kPickerRadius);
    // The mask is in widget coordinates and whole pixels, so it has to be made again at each new
    // size.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
};

class Heading : public QWidget {
 public:
  // Keeps a pointer to the picker's own string, not a copy, so the heading that refresh() sets is
  // read at the next paint. The string has to live as long as this widget is painted.
  Heading(const QString* text, QWidget* parent) : QWidget(parent), _text(text) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const OvTextStyle s = headingStyle();
    p.setFont(s.font());
    p.setPen(s.color);
    // Insets 12 at the sides, 8 above and 7 below, then the divider.
    p.drawText(QRectF(12, 8, width() - 24, height() - 16), Qt::AlignLeft | Qt::AlignVCenter, *_text);
    p.fillRect(QRectF(0, height() - 1, width(), 1), OvColors::neutral800());
  }

 private:
  const QString* _text;
};
}  // namespace

// ---- rows ----

_PickRow::_PickRow(MapPick pick, std::function<void(const MapPick&)> onTap, QWidget* parent)
    : QWidget(parent), _pick(std::move(pick)), _onTap(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  // The scale is read once, when the row is made. At a scale of 1.25 the height is 46 * 1.25 =
  // 57.5, rounded to 58.
  setFixedHeight(int(std::round(MapPicker::kRowHeight * ovTextScale())));
  setAccessibleName(title());
  setAccessibleDescription(detail());
}

QString _PickRow::title() const {
  if (const auto* a = std::get_if<AlertPick>(&_pick)) return a->alert.event;
  const OvStormCell& cell = std::get<CellPick>(_pick).cell;
  // An absent tier name and an empty one are treated alike, so the row is never left without a
  // title.
  return cell.tierName && !cell.tierName->isEmpty() ? *cell.tierName : QStringLiteral("Storm cell");
}

QString _PickRow::detail() const {
  if (const auto* a = std::get_if<AlertPick>(&_pick))
    return QStringLiteral("Until ") + untilZ(a->alert.end());
  const OvStormCell& cell = std::get<CellPick>(_pick).cell;
  // A cell with a tornado probability of 12.4 and no severe one reads "tor 12 · sev 0".
  return QStringLiteral("tor ") + percent(cell.probTor) + QStringLiteral(" \u00B7 sev ") +
         percent(cell.probSevere);
}

QColor _PickRow::stripe() const {
  if (const auto* a = std::get_if<AlertPick>(&_pick))
    return OvSignificance::of(a->alert.severity.value_or(QString()),
                              a->alert.significance.value_or(QString()));
  return std::get<CellPick>(_pick).cell.color();
}

bool _PickRow::cased() const {
  const auto* c = std::get_if<CellPick>(&_pick);
  // Alerts are never cased, and a missing probability counts as 0. The comparison uses the
  // unrounded value.
  return c && c->cell.probSevere.value_or(0) >= 70;
}

// height() is the fixed height set in the constructor; only the width here is a preference that
// the layout may change.
QSize _PickRow::sizeHint() const { return {236, height()}; }

void _PickRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (_hover) p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.04));
  // Insets 12 at the sides and 7 above and below; the 3-wide stripe, then 9 to the texts.
  const QRectF inner = QRectF(rect()).adjusted(12, 7, -12, -7);
  const QRectF bar(inner.left(), inner.top(), 3, inner.height());
  p.setPen(Qt::NoPen);
  p.setBrush(stripe());
  p.drawRoundedRect(bar, 2, 2);
  if (cased()) {
    p.setBrush(severeCasingOn(OvColors::text()));
    // The casing takes one pixel outside each edge of the stripe. With the stripe from x 12 to 15
    // it fills 11 to 12 and 15 to 16, so the text starting at 24 does not move.
    p.drawRect(QRectF(bar.left() - 1, bar.top(), 1, bar.height()));
    p.drawRect(QRectF(bar.right(), bar.top(), 1, bar.height()));
  }
  const double x = bar.right() + 9;
  const double w = inner.right() - x;
  const OvTextStyle t = pickerTitleStyle();
  const QFont tf = t.font();
  const QFontMetricsF tm(tf);
  p.setFont(tf);
  p.setPen(t.color);
  p.drawText(QRectF(x, inner.top(), w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             ovElideLine(title(), tm, w));
  const OvTextStyle d = std::holds_alternative<AlertPick>(_pick) ? alertDetailStyle() : cellDetailStyle();
  const QFont df = d.font();
  const QFontMetricsF dm(df);
  p.setFont(df);
  p.setPen(d.color);
  p.drawText(QRectF(x, inner.top() + tm.height() + 2, w, dm.height()),
             Qt::AlignLeft | Qt::AlignVCenter, ovElideLine(detail(), dm, w));
}

// A tap counts on release, and only for the left button with the pointer still over the row, so
// sliding off before letting go chooses nothing.
void _PickRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  // The console may close the picker (and delete this row) while it runs.
  const MapPick pick = _pick;
  const auto onTap = _onTap;
  if (onTap) onTap(pick);
}

void _PickRow::enterEvent(QEnterEvent*) {
  _hover = true;
  update();
}

void _PickRow::leaveEvent(QEvent*) {
  _hover = false;
  update();
}

// ---- the picker ----

MapPicker::MapPicker(RadarConsole* console, mapkit::Insets insets, int width, QWidget* parent)
    : QWidget(parent), _console(console), _insets(insets), _width(width) {
  setObjectName(QStringLiteral("map-picker"));
  _card = new Card(this);
  auto* column = new QVBoxLayout(_card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _headingView = new Heading(&_heading, _card);
  column->addWidget(_headingView);
  _rows = new QWidget;
  _rowColumn = new QVBoxLayout(_rows);
  _rowColumn->setContentsMargins(0, 0, 0, 0);
  _rowColumn->setSpacing(0);
  // The stretch takes spare height below the rows, so they stay at the top. refresh() removes it
  // together with the rows and adds a new one.
  _rowColumn->addStretch(1);
  _scroll = ovPageScroll(_rows);
  _scroll->setParent(_card);
  column->addWidget(_scroll, 1);
  // Hidden explicitly before refresh(), so that showing the parent does not show a picker with
  // nothing to choose; refresh() shows it again if the console already has picks.
  hide();
  refresh();
}

void MapPicker::setInsets(mapkit::Insets insets) {
  if (insets == _insets) return;
  _insets = insets;
  place();
}

QString MapPicker::heading(const std::vector<MapPick>& picks) {
  const auto alerts = std::count_if(picks.begin(), picks.end(), [](const MapPick& p) {
    return std::holds_alternative<AlertPick>(p);
  });
  const QString n = QString::number(picks.size());
  // Three alerts give "3 alerts here", two cells "2 cells here", and one of each "2 here". An
  // empty list would match this first case, but refresh() asks only with two or more picks.
  if (alerts == qsizetype(picks.size())) return n + QStringLiteral(" alerts here");
  if (alerts == 0) return n + QStringLiteral(" cells here");
  return n + QStringLiteral(" here");
}

// Example at scale 1 with no insets: area 400 by 600, point (200, 300), 3 rows, width 236. The
// height is 3 * 46 + 30 = 168, the top 314 and the left 200 - 118 = 82. With the point at y 500
// the card would end at 682, past the lower bound of 592, so it goes above, with its top at 318.
QRectF MapPicker::cardBox(QSizeF area, mapkit::Insets in, QPointF point, int count, int width) {
  const double r = kRowHeight * ovTextScale();
  const double h = kHeadingHeight * ovTextScale();
  const double upper = in.top + kMargin;
  const double lower = area.height() - in.bottom - kMargin;
  // The card may fill the height between the margins but keeps room for the heading and one row
  // even where the area is shorter. Rows beyond that height are reached by scrolling.
  const double largest = std::max(r + h, lower - upper);
  const double height = std::min(count * r + h, largest);
  const double top = point.y() + 14 + height > lower ? std::max(upper, point.y() - 14 - height)
                                                      : std::max(upper, point.y() + 14);
  const double minLeft = in.left + kMargin;
  // Raised to minLeft in an area narrower than the card, because std::clamp is undefined when its
  // upper bound is below its lower one; the left margin then wins.
  const double maxLeft = std::max(minLeft, area.width() - in.right - kMargin - width);
  const double left = std::clamp(point.x() - width / 2.0, minLeft, maxLeft);
  return {left, top, double(width), height};
}

void MapPicker::refresh() {
  const bool open = _console && _console->pickAt() && _console->picks().size() >= 2;
  if (!open) {
    // Clearing the keys makes the next opening build new rows even for the same picks at the same
    // point.
    _shownKeys.clear();
    hide();
    return;
  }
  QStringList keys;
  for (const MapPick& pick : _console->picks()) keys << pickKey(pick);
  // The point is part of the keys, so the same picks at another point count as a new opening.
  keys << QString::number(_console->pickAt()->x()) + QLatin1Char(',') +
              QString::number(_console->pickAt()->y());
  if (keys != _shownKeys) {
    _shownKeys = keys;
    _heading = heading(_console->picks());
    _headingView->setFixedHeight(int(std::round(kHeadingHeight * ovTextScale())));
    // takeAt() hands over ownership of the layout item, so it is deleted here. The widget goes
    // through deleteLater() because this can run inside that row's own tap handler. The stretch
    // item has no widget.
    while (QLayoutItem* item = _rowColumn->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    // The rows hold a guarded pointer, so a tap after the console is gone does nothing.
    const QPointer<RadarConsole> console(_console);
    for (const MapPick& pick : _console->picks())
      _rowColumn->addWidget(new _PickRow(pick, [console](const MapPick& chosen) {
        if (console) console->choosePick(chosen);
      }));
    _rowColumn->addStretch(1);
  }
  show();
  raise();
  place();
}

// The closing stretch has no widget, and qobject_cast turns that null into null, so only real rows
// are returned, in layout order.
QList<_PickRow*> MapPicker::rows() const {
  QList<_PickRow*> out;
  for (int i = 0; i < _rowColumn->count(); ++i)
    if (auto* row = qobject_cast<_PickRow*>(_rowColumn->itemAt(i)->widget())) out << row;
  return out;
}

void MapPicker::place() {
  // Resizes and inset changes also arrive while the picker is closed, when there is no point to
  // dereference.
  if (!_console || !_console->pickAt() || _console->picks().size() < 2) return;
  const QRectF box =
      cardBox(size(), _insets, *_console->pickAt(), int(_console->picks().size()), _width);
  _card->setGeometry(box.toRect());
  // The shadow lies outside the card, on this widget, so moving the card needs a repaint here as
  // well.
  update();
}

void MapPicker::resizeEvent(QResizeEvent*) { place(); }

void MapPicker::paintEvent(QPaintEvent*) {
  if (!_card->isVisible()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A parent paints before its children, which puts the shadow beneath the card.
  ovPaintShadows(p, QRectF(_card->geometry()), kPickerRadius, OvShadow::lg());
}

void MapPicker::mousePressEvent(QMouseEvent* e) {
  // A tap outside the card closes the picker; the map never sees it.
  e->accept();
  if (_console) _console->dismissPicker();
}
