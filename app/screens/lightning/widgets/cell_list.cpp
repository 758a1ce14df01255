/*
 * Shows the storm cells of a LightningView in two forms, a table with painted columns and a stack
 * of compact cards. Both setView methods go through syncCells, which keeps one item per cell and
 * hands each item its cell, the figures from CellFigures::of, the alarm radius, the selection and
 * the tap callback. Items store these and repaint. A tap only reports the cell id through the
 * callback; the highlight moves when a later setView passes the new selectedCell. With no cells,
 * emptyNote supplies the reason shown instead.
 */
#include "screens/lightning/widgets/cell_list.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <array>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"

namespace {

constexpr QRgb kRed = 0xFFF04A46;
constexpr int kSide = 14;       // table side inset
constexpr int kColumnGap = 12;  // between the table's columns
// Relative column widths, shared by the header and the rows through columns().
constexpr std::array<int, 6> kFlex{16, 14, 7, 7, 11, 8};

// The table's six columns across `width`, as (x, w).
std::array<QRectF, 6> columns(double width, double top, double height) {
  // What is left after both side insets and the five gaps. For a width of 600 that is 600 - 28 -
  // 60 = 512, so the first column gets 512 * 16 / 63, about 130, and the second starts near 156.
  const double free = width - 2 * kSide - kColumnGap * 5;
  // Must equal the sum of kFlex, or the columns no longer fill the width exactly.
  const int total = 16 + 14 + 7 + 7 + 11 + 8;
  std::array<QRectF, 6> out;
  double x = kSide;
  for (size_t i = 0; i < 6; ++i) {
    // A widget narrower than the insets and gaps makes free negative; the columns then collapse to
    // zero width.
    const double w = std::max(0.0, free * kFlex[i] / total);
    out[i] = QRectF(x, top, w, height);
    x += w + kColumnGap;
  }
  return out;
}

// Sets the painter's font and pen and leaves them set, so a caller drawing next must choose its
// own.
void elided(QPainter& p, const QRectF& r, const QString& text, const QFont& f, const QColor& c,
            Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, int(align), QFontMetricsF(f).elidedText(text, Qt::ElideRight, r.width()));
}

// Returns a label without a parent; the layout it is added to gives it one. Plain text keeps
// characters such as "<" literal.
QLabel* noteLabel() {
  auto* l = new QLabel;
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  OvText::note().withSize(14).applyTo(l);
  return l;
}

// Called when the view has no cells, to say why. The cases run from nothing counted, through
// strikes that are only remembered, to held flashes that formed no cell. The long form, used by
// the table, adds the window's count.
QString emptyNote(const LightningView& view, bool longForm) {
  // Remembered strikes the feed no longer holds are flashes of the window too.
  if (view.total() == 0) {
    // None in the window only counts once the feed has watched all of it.
    if (!view.coverage)
      return QStringLiteral(
          "Nothing can be counted until the feed delivers flashes for this place.");
    if (view.partlyHeld()) return QStringLiteral("No flashes since watching began.");
    return QStringLiteral("No flashes in this window.");
  }
  // Only remembered strikes, which carry no cluster: nothing was too few, nothing is held.
  if (view.fixes.empty()) {
    if (!longForm) return QStringLiteral("No held flashes to resolve a cell from.");
    return QStringLiteral("No held flashes to resolve a cell from; the window had ") +
           view.countText(view.total()) + QStringLiteral(".");
  }
  if (!longForm) return QStringLiteral("Too few flashes to resolve a cell.");
  return QStringLiteral("Too few flashes to resolve a cell; the window has ") +
         view.countText(view.total()) + QStringLiteral(" scattered across the range.");
}

// One kept item per cell of the view, in its order; items beyond the cells go.
template <class Item>
void syncCells(QList<Item*>& items, QVBoxLayout* column, const LightningView& view,
               std::optional<int> selectedCell, const CellSelect& select) {
  // Items are reused by position: going from 3 cells to 5 appends two, going to 2 deletes the
  // last. Deleting a widget also takes it out of its layout. An item may therefore show a
  // different cell after an update and must keep nothing from the one before.
  while (items.size() < int(view.cells.size())) {
    auto* item = new Item;
    column->addWidget(item);
    items << item;
  }
  while (items.size() > int(view.cells.size())) delete items.takeLast();
  for (size_t i = 0; i < view.cells.size(); ++i) {
    const StormCell& cell = view.cells[i];
    // An empty selectedCell equals no id, so nothing is highlighted then.
    items[int(i)]->set(cell, CellFigures::of(cell, view), view.radiusMi, selectedCell == cell.id,
                       select);
  }
}

// A light accent wash with a solid 2 px bar down the left edge. The bar is square whatever the
// radius, so callers with rounded corners must clip.
void selectedBox(QPainter& p, const QRectF& r, double radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(ovWithAlpha(OvColors::accent(), 0.1));
  p.drawRoundedRect(r, radius, radius);
  p.setBrush(OvColors::accent());
  p.drawRect(QRectF(r.left(), r.top(), 2, r.height()));
}

}  // namespace

// The radius is inclusive, matching the nearest figure of the alarm banner: a cell at exactly the
// radius is red.
QColor cellKeyColor(const StormCell& cell, int radiusMi) {
  return cell.distanceMi <= radiusMi ? QColor::fromRgba(kRed) : OvColors::accent400();
}

// The switch has no default, so a compiler can warn when a trend is added; the return after it
// covers values outside the enum.
QColor cellTrendColor(CellTrend trend) {
  switch (trend) {
    case CellTrend::up:
      return OvSignificance::warningInk();
    case CellTrend::flat:
      return OvColors::neutral600();
    case CellTrend::down:
      return OvColors::okBright();
  }
  return OvColors::neutral600();
}

QString cellTrendLabel(CellTrend trend) {
  switch (trend) {
    case CellTrend::up:
      return QStringLiteral("building");
    case CellTrend::flat:
      return QStringLiteral("steady");
    case CellTrend::down:
      return QStringLiteral("weakening");
  }
  return {};
}

// Code points for Ph::glyph, with the steady icon as the fallback.
char32_t cellTrendIcon(CellTrend trend) {
  switch (trend) {
    case CellTrend::up:
      return 58542;
    case CellTrend::flat:
      return 58154;
    case CellTrend::down:
      return 58540;
  }
  return 58154;
}

// Share and trend start out empty, and empty means "not known": the texts become a dash, the bar
// has no fill and the trend icon is left out.
CellFigures CellFigures::of(const StormCell& cell, const LightningView& view) {
  CellFigures f{view.countText(cell.count), view.countText(cell.perMin), {}, {}};
  // The feed holds only the flashes after one instant: a share of them, or their halves
  // against each other, is neither a bound nor an estimate.
  if (!view.partlyHeld()) {
    f.share = cell.share;
    f.trend = cell.trend;
  }
  return f;
}

// A known share of zero reads "0%", which is different from the dash for an unknown one.
QString CellFigures::shareText() const {
  return share ? QString::number(*share) + QStringLiteral("%") : QStringLiteral("–");
}

QString CellFigures::trendText() const {
  return trend ? cellTrendLabel(*trend) : QStringLiteral("–");
}

// ---- ShareBar

ShareBar::ShareBar(int share, QColor color, int height, QWidget* parent)
    : QWidget(parent), _share(share), _color(std::move(color)) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShareBar::set(int share, QColor color) {
  _share = share;
  _color = std::move(color);
  update();
}

// Clamps the percentage, so 25 of an 80 px bar fills 20 px, while 130 fills all 80 and a negative
// share fills none.
double ShareBar::fillWidth(int share, double width) {
  return std::clamp(share / 100.0, 0.0, 1.0) * width;
}

// Static, so rows and cards can draw a bar straight into their own painter without a child widget.
// Half the height as corner radius gives round ends.
void ShareBar::paint(QPainter& p, const QRectF& r, int share, const QColor& color) {
  const double radius = r.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(OvColors::neutral900());
  p.drawRoundedRect(r, radius, radius);
  const double w = fillWidth(share, r.width());
  // A zero share draws the track alone.
  if (w > 0) {
    p.setBrush(color);
    p.drawRoundedRect(QRectF(r.left(), r.top(), w, r.height()), radius, radius);
  }
}

void ShareBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, rect(), _share, _color);
}

// ---- table

_CellRow::_CellRow(QWidget* parent) : OvTapBox({}, parent) {
  // Installed once. It reads _select and _cell at the time of the tap, so it follows whatever cell
  // set() stored last, and does nothing while no callback is set.
  setOnTap([this] {
    if (_select) _select(_cell.id);
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A repaint is enough, with no new layout, because the size hint does not depend on the cell.
void _CellRow::set(const StormCell& cell, const CellFigures& figures, int radiusMi, bool selected,
                   CellSelect select) {
  _cell = cell;
  _figures = figures;
  _radiusMi = radiusMi;
  _selected = selected;
  _select = std::move(select);
  setAccessibleName(cell.name);
  update();
}

QSize _CellRow::sizeHint() const { return {600, 44}; }

// Paints from back to front: selection, hover, separator, then the columns. The last pixel row
// belongs to the separator, which is why the selection and the columns use a height one less.
void _CellRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (_selected) selectedBox(p, r.adjusted(0, 0, 0, -1), 0);
  paintHover(p, r, 0, 0.04);
  p.fillRect(QRectF(0, r.height() - 1, r.width(), 1), OvColors::neutral900());
  const auto cols = columns(r.width(), 0, r.height() - 1);
  const QColor key = keyColor();
  // 1. Dot and name.
  p.setPen(Qt::NoPen);
  p.setBrush(key);
  // A 6 px dot centred on the row; the name is inset by 14, leaving 8 px between them.
  p.drawEllipse(QRectF(cols[0].left(), cols[0].center().y() - 3, 6, 6));
  elided(p, cols[0].adjusted(14, 0, 0, 0), _cell.name, OvText::control().font(),
         _selected ? OvColors::accent200() : OvColors::text());
  // 2. Position.
  const OvTextStyle meta = OvText::rowMeta().withSize(14);
  elided(p, cols[1], positionLine(_cell), meta.font(), OvColors::neutral400());
  // 3, 4. Counts.
  elided(p, cols[2], _figures.count, meta.font(), OvColors::neutral300(),
         Qt::AlignRight | Qt::AlignVCenter);
  elided(p, cols[3], _figures.perMin, meta.font(), OvColors::neutral300(),
         Qt::AlignRight | Qt::AlignVCenter);
  // 5. Share bar and figure.
  const QFont mono = OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14}).font();
  // Reserves room for the widest figure, so the bars of all rows have the same length whatever
  // their own share is.
  const double sw = QFontMetricsF(mono).horizontalAdvance(QStringLiteral("100%"));
  const QRectF c5 = cols[4];
  const double barW = std::max(0.0, c5.width() - sw - 8);
  // An unknown share is drawn as an empty track, next to the dash from shareText.
  ShareBar::paint(p, QRectF(c5.left(), c5.center().y() - 1.5, barW, 3), _figures.share.value_or(0),
                  key);
  elided(p, QRectF(c5.left() + barW + 8, c5.top(), sw, c5.height()), _figures.shareText(), mono,
         OvColors::neutral500(), Qt::AlignRight | Qt::AlignVCenter);
  // 6. Trend.
  const OvTextStyle note = OvText::note().withSize(14).withColor(OvColors::neutral500());
  const QString label = _figures.trendText();
  const double lw = QFontMetricsF(note.font()).horizontalAdvance(label);
  const QRectF c6 = cols[5];
  elided(p, c6, label, note.font(), note.color, Qt::AlignRight | Qt::AlignVCenter);
  // A dash gets no icon. This return skips the rest of the method, so anything added for every row
  // has to go above it.
  if (!_figures.trend) return;
  p.setFont(Ph::font(13));
  p.setPen(cellTrendColor(*_figures.trend));
  // The 14 px icon box ends 5 px before the right-aligned label. With the column ending at 586 and
  // a label 40 wide, the label starts at 546 and the icon takes 527 to 541.
  p.drawText(QRectF(c6.right() - lw - 5 - 14, c6.top(), 14, c6.height()), Qt::AlignCenter,
             Ph::glyph(cellTrendIcon(*_figures.trend)));
}

namespace {

class _CellHeader : public QWidget {
 public:
  // Fixed height; the width comes from the same layout as the rows, so columns() gives both the
  // same positions.
  _CellHeader() { setFixedHeight(36); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const auto cols = columns(width(), 0, height() - 1);
    const QFont f = OvTextStyle{{OvText::kSerif}, 14, 500, 0.9, 1.0, {}, false}.font();
    static const char* const titles[] = {"Cell", "Position", "Flashes", "Per min",
                                         "Share of window", "Trend"};
    for (size_t i = 0; i < 6; ++i) {
      // Titles follow the alignment of the row content: counts and trend to the right, while the
      // share column stays left because its bar starts there.
      const bool right = i == 2 || i == 3 || i == 5;
      elided(p, cols[i], QString::fromLatin1(titles[i]).toUpper(), f, OvColors::neutral600(),
             (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }
};

}  // namespace

CellTable::CellTable(CellSelect select, const QString& note, QWidget* parent)
    : QWidget(parent), _select(std::move(select)) {
  auto* col = new QVBoxLayout(this);
  // The 1 px margin keeps the header and rows off the border that paintEvent draws.
  col->setContentsMargins(1, 1, 1, 1);
  col->setSpacing(0);
  col->addWidget(new _CellHeader);
  // Rows have a layout of their own, so those appended later stay between the header and the two
  // notes.
  _rows = new QVBoxLayout;
  _rows->setSpacing(0);
  col->addLayout(_rows);
  _empty = noteLabel();
  _empty->setContentsMargins(kSide, 12, kSide, 12);
  col->addWidget(_empty);
  auto* foot = noteLabel();
  foot->setText(note);
  foot->setContentsMargins(kSide, 12, kSide, 14);
  col->addWidget(foot);
}

// Rows are matched to the view first; the note then shows only when there are none, and its text
// is cleared otherwise.
void CellTable::setView(const LightningView& view, std::optional<int> selectedCell) {
  syncCells(_rowList, _rows, view, selectedCell, _select);
  _empty->setVisible(view.cells.empty());
  _empty->setText(view.cells.empty() ? emptyNote(view, true) : QString());
}

QList<_CellRow*> CellTable::rows() const { return _rowList; }

// isHidden reads the label's own flag, so the text is available even before the table itself is on
// screen.
QString CellTable::emptyText() const { return _empty->isHidden() ? QString() : _empty->text(); }

void CellTable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral900(), 1));
  p.setBrush(LightningPanel::fillStandard());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- cards

_CellCard::_CellCard(QWidget* parent) : OvTapBox({}, parent) {
  // Reads the stored cell at tap time, as in _CellRow, so one handler serves every cell this card
  // shows.
  setOnTap([this] {
    if (_select) _select(_cell.id);
  });
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void _CellCard::set(const StormCell& cell, const CellFigures& figures, int radiusMi, bool selected,
                    CellSelect select) {
  _cell = cell;
  _figures = figures;
  _radiusMi = radiusMi;
  _selected = selected;
  _select = std::move(select);
  setAccessibleName(cell.name);
  update();
}

QSize _CellCard::sizeHint() const { return {300, 10 + 19 + 8 + 14 + 9 + 2 + 10}; }

void _CellCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  if (_selected) {
    QPainterPath clip;
    // The selection is painted square, so it is clipped to the card's 6 px corners. Save and
    // restore keep the clip away from the content drawn later.
    clip.addRoundedRect(r, 6, 6);
    p.save();
    p.setClipPath(clip);
    selectedBox(p, r, 0);
    p.restore();
  }
  paintHover(p, r, 6, 0.04);
  const double x = 12, w = r.width() - 24;
  // 1. Name, trend icon, rate.
  const QFont mono = OvText::mono({.color = std::nullopt, .letterSpacing = 0, .size = 14}).font();
  const QString rate = _figures.perMin + QStringLiteral("/min");
  const double rw = QFontMetricsF(mono).horizontalAdvance(rate);
  QRectF line(x, 10, w, 19);
  elided(p, QRectF(x + w - rw - 1, line.top(), rw + 1, line.height()), rate, mono,
         OvColors::neutral300(), Qt::AlignRight | Qt::AlignVCenter);
  const QFont nameFont = OvText::control().font();
  // The name gives way first: rate, icon and gaps are reserved before it. On a 300 px card w is
  // 276, so with a rate 60 wide the name gets at most 276 - 60 - 28 = 188. A shorter name keeps
  // its own width, and the icon follows it directly.
  const double nameW = std::min(QFontMetricsF(nameFont).horizontalAdvance(_cell.name) + 1,
                                std::max(0.0, w - rw - 8 - 12 - 8));
  elided(p, QRectF(x, line.top(), nameW, line.height()), _cell.name, nameFont,
         _selected ? OvColors::accent200() : OvColors::text());
  if (_figures.trend) {
    p.setFont(Ph::font(12));
    p.setPen(cellTrendColor(*_figures.trend));
    p.drawText(QRectF(x + nameW + 6, line.top(), 14, line.height()), Qt::AlignCenter,
               Ph::glyph(cellTrendIcon(*_figures.trend)));
  }
  // 2. Position | count … share.
  const QFont meta = OvTextStyle{{OvText::kSans}, 14, 400, 0, 1.0, {}, true}.font();
  const QFontMetricsF mm(meta);
  // The name line ends at 29, so this line starts at 37 and the bar below it at 60.
  const double y2 = line.bottom() + 8;
  const QString share = _figures.shareText();
  const double shw = mm.horizontalAdvance(share);
  elided(p, QRectF(x + w - shw - 1, y2, shw + 1, 14), share, meta, OvColors::neutral600(),
         Qt::AlignRight | Qt::AlignVCenter);
  const QString pos = positionLine(_cell);
  const QString count = _figures.count + QStringLiteral(" flashes");
  // Room for position, divider and count once the share on the right has its width and a 12 px
  // gap.
  const double free = std::max(0.0, w - shw - 12);
  const double cw = mm.horizontalAdvance(count);
  // The position is cut before the count. With free at 234 and a count 70 wide, the position gets
  // at most 234 - 70 - 17 = 147; the divider sits at 155 and the count at 164, with exactly 70
  // left. The 17 is 8 px, the 1 px divider and 8 px more.
  const double pw = std::min(mm.horizontalAdvance(pos) + 1, std::max(0.0, free - cw - 17));
  elided(p, QRectF(x, y2, pw, 14), pos, meta, OvColors::neutral600());
  p.fillRect(QRectF(x + pw + 8, y2 + 2.5, 1, 9), OvColors::neutral800());
  // The count is cut only when it does not fit even with the position reduced to nothing.
  elided(p, QRectF(x + pw + 17, y2, std::max(0.0, free - pw - 17), 14), count, meta,
         OvColors::neutral600());
  // 3. Share bar.
  ShareBar::paint(p, QRectF(x, y2 + 14 + 9, w, 2), _figures.share.value_or(0),
                  cellKeyColor(_cell, _radiusMi));
}

CellCards::CellCards(CellSelect select, QWidget* parent) : QWidget(parent), _select(std::move(select)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  auto* header = new OvLineText(OvText::sectionLabel().withSize(14), QStringLiteral("CELLS IN RANGE"));
  col->addWidget(header);
  // A separate layout keeps added cards above the empty note.
  _cards = new QVBoxLayout;
  _cards->setSpacing(4);
  col->addLayout(_cards);
  _empty = noteLabel();
  col->addWidget(_empty);
}

// Works like CellTable::setView, but asks for the short note, which leaves out the window's count.
void CellCards::setView(const LightningView& view, std::optional<int> selectedCell) {
  syncCells(_cardList, _cards, view, selectedCell, _select);
  _empty->setVisible(view.cells.empty());
  _empty->setText(view.cells.empty() ? emptyNote(view, false) : QString());
}

QList<_CellCard*> CellCards::cards() const { return _cardList; }

QString CellCards::emptyText() const { return _empty->isHidden() ? QString() : _empty->text(); }
