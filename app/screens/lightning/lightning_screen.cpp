/*
 * Builds the lightning dashboard in a wide and a narrow form and fills whichever is in place from
 * one view of the lightning console. A console notification asks for one deferred refresh; that
 * takes a single view and passes it to the layout, which sets its parts from it. Input goes the
 * other way: pickers and cell taps act on the console, and the layouts keep no selection of their
 * own. With no watched place a layout shows a prompt to add one, and a place added there leads the
 * focus to the place picker. The console is started on the first show and stopped in the
 * destructor.
 */
#include "screens/lightning/lightning_screen.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/geo.h"
#include "core/number_text.h"
#include "core/spawn.h"
#include "data/saved_locations.h"
#include "screens/lightning/widgets/alarm_banner.h"
#include "screens/lightning/widgets/cell_list.h"
#include "screens/lightning/widgets/lightning_charts.h"
#include "screens/lightning/widgets/lightning_controls.h"
#include "screens/lightning/widgets/proximity_plot.h"
#include "state/lightning_console.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/add_location_dialog.h"
#include "widgets/focus_ring.h"
#include "widgets/layout_kit.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/page_scroll.h"

namespace {

constexpr char32_t kMenuIcon = 0xE2F0;
constexpr QRgb kRed = 0xFFF04A46;
// Cap on the place button in the wide toolbar, so that a long place name leaves the rest of the
// row to the title column.
constexpr int kSiteMaxWidth = 240;

// The style comes by value, so the change lands on a copy and the caller's style stays as it was.
OvTextStyle withHeight(OvTextStyle s, double height) {
  s.height = height;
  return s;
}

OvTextStyle withSpacing(OvTextStyle s, double spacing) {
  s.letterSpacing = spacing;
  return s;
}

}  // namespace

// The singular needs a total of exactly 1 and a view that is not partly held: 0, 2 and a partly
// held 1 all read "flashes". The narrow header calls this without a place too, hence the fallback
// text.
QString subline(const LightningView& view) {
  const QString where = view.site ? view.site->displayName : QStringLiteral("No place saved");
  const int total = view.total();
  return where + QStringLiteral(" · ") + view.countText(total) + u' ' +
         (total == 1 && !view.partlyHeld() ? QStringLiteral("flash") : QStringLiteral("flashes")) +
         QStringLiteral(" in ") + QString::number(view.windowMin) + QStringLiteral(" min");
}

QString _nearestMeta(const std::optional<FlashFix>& fix, OvInstant at) {
  if (!fix) return QStringLiteral("No flashes in window");
  QStringList items;
  // A bearing that gives no rounded integer prints as 0.
  items << QString::fromLatin1(compassPoint(fix->bearing)) + u' ' +
               QString::number(ovRoundToInt(fix->bearing).value_or(0)) + QStringLiteral("°");
  // The cast drops the fraction, and so does the division below: 59.9 s reads "59 s ago", 60 s
  // reads "1 min ago" and 125 s reads "2 min ago".
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(at - fix->flash.time).count();
  items << (s < 60 ? QString::number(s) + QStringLiteral(" s ago")
                   : QString::number(s / 60) + QStringLiteral(" min ago"));
  // Joules to femtojoules: 1.23e-14 J times 1e15 gives "12.3 fJ". Without an energy the item is
  // left out and join() adds no stray separator.
  if (fix->flash.energyJ) items << ovFixed(*fix->flash.energyJ * 1e15, 1) + QStringLiteral(" fJ");
  return items.join(QStringLiteral(" · "));
}

// The order matters: missing coverage is tested before a partly held window, and both only when
// there is no nearest flash. Whatever is left goes to _nearestMeta(), which words the empty case
// for a fully watched window itself.
QString _nearestLine(const LightningView& view) {
  if (!view.nearest && !view.coverage) return QStringLiteral("Not watching yet");
  if (!view.nearest && view.partlyHeld()) return QStringLiteral("No flashes since watching began");
  return _nearestMeta(view.nearest, view.at);
}

QString plotMeta(int fixes, int maxDots) {
  const QString plotted = QStringLiteral(" plotted");
  // Only a count above the limit names both numbers: with a limit of 260, 260 fixes read "260
  // plotted" and 261 read "260 of 261 plotted".
  if (fixes > maxDots) return QStringLiteral("%1 of %2").arg(maxDots).arg(fixes) + plotted;
  return QString::number(fixes) + plotted;
}

std::optional<int> shownCell(const LightningView& view, std::optional<int> selectedCell) {
  if (!selectedCell) return std::nullopt;
  // The console can hold an id that this view no longer lists. Checking it here means a returned
  // id has a matching cell in view.cells, so the name lookups in the toolbar and the proximity
  // title find one.
  for (const StormCell& c : view.cells)
    if (c.id == *selectedCell) return selectedCell;
  return std::nullopt;
}

// ---- small parts

_Divider::_Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 24); }

void _Divider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The colour is fetched at each paint, so a repaint after a theme change picks up the new one.
  p.fillRect(rect(), OvColors::neutral900());
}

NoHomeState::NoHomeState(std::function<void()> onAdd, QWidget* parent) : QWidget(parent) {
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  auto* box = new QWidget;
  box->setMaximumWidth(380);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(32, 32, 32, 32);
  col->setSpacing(0);
  col->addWidget(ovTextLabel(OvText::panelTitle().withSize(18), QStringLiteral("Nowhere to watch yet")));
  col->addSpacing(9);
  col->addWidget(ovTextLabel(
      OvText::body(),
      QStringLiteral("The lightning dashboard measures everything from one place: how far the "
                     "nearest flash is, what is inside the alarm radius, when it is clear again. "
                     "Save a location and it centers on the first one."),
      true));
  col->addSpacing(18);
  _button = new OvOutlinedButton(QStringLiteral("Watch a place"), 15 + 28, std::move(onAdd));
  col->addWidget(_button, 0, Qt::AlignLeft);
  outer->addWidget(ovCentred(box));
}

_BandTile::_BandTile(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void _BandTile::set(const LightningRing& ring, const LightningView& view) {
  _ring = ring;
  // Exact match: a radius equal to none of the rings highlights no tile.
  _on = ring.mi == view.radiusMi;
  _count = view.countText(ring.count);
  // The tile paints its own text and has no label child, so a screen reader gets the band and its
  // count from this name.
  setAccessibleName(QStringLiteral("≤ ") + QString::number(ring.mi) + QStringLiteral(" mi: ") +
                    _count);
  update();
}

QSize _BandTile::sizeHint() const { return {80, 9 + 14 + 6 + 17 + 9}; }
QSize _BandTile::minimumSizeHint() const { return {40, sizeHint().height()}; }

void _BandTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on each side, so the 1-pixel outline falls on whole pixels and is not cut at
  // the edge: an 80 by 55 tile draws a 79 by 54 box.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_on) {
    p.setBrush(ovWithAlpha(QColor::fromRgba(kRed), 0.07));
    p.setPen(QPen(ovWithAlpha(QColor::fromRgba(kRed), 0.32), 1));
  } else {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(OvColors::neutral900(), 1));
  }
  p.drawRoundedRect(r, 4, 4);
  const OvTextStyle label =
      withSpacing(OvText::sectionLabel().withSize(14).withColor(OvColors::neutral600()), 0.72);
  p.setFont(label.font());
  p.setPen(label.color);
  p.drawText(QRectF(10, 9, width() - 20, 14), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("≤ ") + QString::number(_ring.mi) + QStringLiteral(" MI"));
  OvTextStyle count = OvText::panelTitle().withSize(17);
  p.setFont(count.font());
  p.setPen(_on ? OvSignificance::warningInk() : OvColors::neutral200());
  p.drawText(QRectF(10, 9 + 14 + 6, width() - 20, 17), Qt::AlignLeft | Qt::AlignVCenter, _count);
}

// ---- the wide toolbar

_LightningToolbar::_LightningToolbar(LightningConsole* console, QWidget* parent)
    : QWidget(parent), _console(console) {
  // No layout manages this widget. The children are made with it as parent and _place() sets their
  // geometry by hand, so a new child needs its place there as well.
  setFixedHeight(kHeight);
  _titleColumn = new QWidget(this);
  auto* col = ovBareLayout<QVBoxLayout>(_titleColumn, 2);
  col->addStretch(1);
  col->addWidget(new OvLineText(withHeight(OvText::panelTitle(), 1.1), QStringLiteral("Lightning")));
  _subline = new OvLineText(withHeight(OvText::note().withSize(14), 1.0));
  col->addWidget(_subline);
  col->addStretch(1);
  // _place() uses indexes 0 to 2: before the place button, before the window label and before the
  // radius label.
  for (int i = 0; i < 3; ++i) _dividers << new _Divider(this);
  const OvTextStyle label =
      withSpacing(OvText::sectionLabel().withSize(14).withColor(OvColors::neutral600()), 0.81);
  _windowLabel = new OvLineText(label, QStringLiteral("WINDOW"), Qt::AlignLeft | Qt::AlignVCenter, this);
  _radiusLabel =
      new OvLineText(label, QStringLiteral("ALARM RADIUS"), Qt::AlignLeft | Qt::AlignVCenter, this);
  _site = new SitePickerButton(console, this);
  _window = new WindowPicker(console, false, 28, this);
  _radius = new RadiusPicker(console, 28, this);
  // The tap handler keeps the bare console pointer, so the console has to be alive whenever the
  // chip can be tapped.
  _chip = new CellFilterChip(QString(), [console] { console->clearCell(); }, this);
  _chip->hide();
  _live = new LivePill(console, true, 28, this);
}

// The pickers and the pill get no view and are only told to refresh; the subline and the chip are
// set from what is passed in. `cell` should come from shownCell(), or the chip could show without
// a name.
void _LightningToolbar::refresh(const LightningView& view, std::optional<int> cell) {
  _subline->setText(subline(view));
  _site->refresh();
  _window->refresh();
  _radius->refresh();
  _live->refresh();
  QString name;
  if (cell)
    for (const StormCell& c : view.cells)
      if (c.id == *cell) name = c.name;
  // Label and visibility are set before _place(), which reads the chip's size hint and whether it
  // takes up room. The call is needed because new text or a shown chip does not by itself cause a
  // resize event.
  _chip->setLabel(name);
  _chip->setVisible(cell.has_value());
  _place();
}

void _LightningToolbar::resizeEvent(QResizeEvent*) { _place(); }

void _LightningToolbar::_place() {
  // Right to left from the live pill, left to right after the title column; the title
  // column takes what is left, so it is the first to shrink.
  const int h = height();
  // Centres a widget vertically at its given size: 28 high in the 54 high toolbar puts its top at
  // 13.
  const auto centre = [h](QWidget* w, int x, QSize s) { w->setGeometry(x, (h - s.height()) / 2, s.width(), s.height()); };
  int right = width() - 16;
  const QSize live = _live->sizeHint();
  right -= live.width();
  centre(_live, right, live);
  // isVisibleTo() tells whether the chip would show along with the toolbar, so the placing is also
  // right while the toolbar itself is still hidden.
  if (_chip->isVisibleTo(this)) {
    const QSize chip = _chip->sizeHint();
    right -= 10 + chip.width();
    centre(_chip, right, chip);
  }
  QSize site = _site->sizeHint();
  site.setWidth(std::min(site.width(), kSiteMaxWidth));
  const QSize win = _window->sizeHint(), rad = _radius->sizeHint();
  const QSize wl = _windowLabel->sizeHint(), rl = _radiusLabel->sizeHint();
  // All gaps and dividers plus the two labels and two pickers, that is 97 and their four widths.
  // The last 10 is the gap before the chip or the live pill. The terms mirror the steps of x
  // below, so a changed gap has to change in both.
  const int fixed = 14 + 1 + 10 + 10 + 1 + 10 + wl.width() + 10 + win.width() + 10 + 1 + 10 +
                    rl.width() + 10 + rad.width() + 10;
  // Short of room: the title column is gone first, then the place name shrinks.
  const int room = right - 16 - fixed;
  // Say the button wants 240 and can shrink to 120. Room 300 gives it 240 and the title 60; room
  // 200 gives it 200 and the title 0; room 100 gives it 120 and the title 0. std::clamp needs the
  // minimum to be no larger than the capped width.
  site.setWidth(std::clamp(room, _site->minimumSizeHint().width(), site.width()));
  const int titleW = std::max(0, room - site.width());
  // Full height, since the column's own layout centres the two lines between its stretches.
  _titleColumn->setGeometry(16, 0, titleW, h);
  int x = 16 + titleW + 14;
  centre(_dividers[0], x, {1, 24});
  x += 1 + 10;
  centre(_site, x, site);
  x += site.width() + 10;
  centre(_dividers[1], x, {1, 24});
  x += 1 + 10;
  centre(_windowLabel, x, wl);
  x += wl.width() + 10;
  centre(_window, x, win);
  x += win.width() + 10;
  centre(_dividers[2], x, {1, 24});
  x += 1 + 10;
  centre(_radiusLabel, x, rl);
  x += rl.width() + 10;
  centre(_radius, x, rad);
}

void _LightningToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ovWithAlpha(OvColors::surface(), 0.94));
  // Drawn after the background, as the bottom pixel row, to part the toolbar from the sheet under
  // it.
  p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
}

// ---- wide layout

LightningDesktopLayout::LightningDesktopLayout(LightningConsole* console, RadarConsole* radar,
                                               std::function<void()> addPlace, QWidget* parent)
    : QWidget(parent), _console(console) {
  Q_UNUSED(radar);  // the scaffold carries the rail
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  // Made without a parent; the layout hands it to this widget, which then owns it. It shares the
  // space with _dash, and refresh() shows exactly one of the two.
  _noHome = new NoHomeState(std::move(addPlace));
  outer->addWidget(_noHome, 1);
  _dash = new QWidget;
  outer->addWidget(_dash, 1);
  auto* dashCol = ovBareLayout<QVBoxLayout>(_dash, 0);
  _toolbar = new _LightningToolbar(console);
  dashCol->addWidget(_toolbar);

  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(16, 14, 16, 18);
  col->setSpacing(14);
  _banner = new AlarmBanner(new AlarmKpis, nullptr, AlarmBannerStyle{15, 21, 14, 12});
  col->addWidget(_banner);

  auto* row = new QHBoxLayout;
  row->setSpacing(14);
  auto* plotBody = new QWidget;
  auto* plotCol = ovBareLayout<QVBoxLayout>(plotBody, 12);
  _plot = new ProximityPlot;
  _plot->setMaximumWidth(326);
  plotCol->addWidget(_plot, 0, Qt::AlignHCenter);
  _caption = ovTextLabel(withHeight(OvText::note().withSize(14), 1.4), {}, true);
  plotCol->addWidget(_caption);
  _plotPanel = new LightningPanel(QStringLiteral("Proximity"), QString(), plotBody,
                                  QMargins(16, 14, 16, 16));
  // Top alignment lets the two columns keep their own heights. The right one has a fixed width, so
  // the plot panel takes up all spare width.
  row->addWidget(_plotPanel, 1, Qt::AlignTop);
  _right = new QWidget;
  _right->setFixedWidth(384);
  auto* rightCol = ovBareLayout<QVBoxLayout>(_right, 14);
  _rate = new FlashRateChart(96, true);
  _energy = new EnergyHistogram(72);
  _feed = new FeedStatus(false);
  rightCol->addWidget(_rate);
  rightCol->addWidget(_energy);
  rightCol->addWidget(_feed);
  row->addWidget(_right, 0, Qt::AlignTop);
  col->addLayout(row);

  // A tap only changes the console's selection. The table shows the result when refresh() next
  // reads selectedCell().
  _cells = new CellTable([console](int id) { console->toggleCell(id); }, kLightningNote);
  col->addWidget(_cells);
  // Takes up spare height in a tall window, so the panels stay together at the top.
  col->addStretch(1);
  _sheet = ovPageScroll(body);
  dashCol->addWidget(_sheet, 1);
}

void LightningDesktopLayout::refresh(const LightningView& view) {
  const bool none = !view.site;
  _noHome->setVisible(none);
  _dash->setVisible(!none);
  // The rest measures from the place. The hidden dashboard keeps its last content until a view
  // with a place arrives.
  if (none) return;
  // Resolved once and passed on, so the chip, title, plot and table agree. With 7 selected and
  // only cells 3 and 5 in the view, all of them show the state without a selection.
  const std::optional<int> cell = shownCell(view, _console->selectedCell());
  _toolbar->refresh(view, cell);
  _banner->setView(view);
  QString title = QStringLiteral("Proximity · ");
  if (cell) {
    for (const StormCell& c : view.cells)
      if (c.id == *cell) title += c.name;
  } else {
    title += QStringLiteral("all cells · ") + QString::number(view.windowMin) + QStringLiteral(" min");
  }
  _plotPanel->setTitle(title);
  // One set of parameters serves the meta text and the plot, so the limit named in the text is the
  // one the plot is given.
  const ProximityPlotParams plot = ProximityPlotParams::desktop(cell);
  _plotPanel->setMeta(plotMeta(int(view.forCell(cell).size()), plot.maxDots));
  _plot->setView(view, plot);
  _caption->setText((view.site ? view.site->name : QStringLiteral("Home")) +
                    QStringLiteral(" at center · dot size by optical energy, brightness by age"));
  _rate->setView(view);
  _energy->setView(view);
  // Feed state and live flag are read from the console here, not from the view.
  _feed->set(_console->feed(), view, _console->live());
  _cells->setView(view, cell);
}

// ---- narrow layout

LightningPhoneLayout::LightningPhoneLayout(LightningConsole* console, std::function<void()> openMenu,
                                           std::function<void()> addPlace, QWidget* parent)
    : QWidget(parent), _console(console) {
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  // Header.
  auto* header = new QWidget;
  auto* hcol = new QVBoxLayout(header);
  hcol->setContentsMargins(16, 12, 16, 11);
  hcol->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(10);
  _menu = new OvSquareButton(kMenuIcon, QStringLiteral("Menu"), 30, std::move(openMenu));
  ovMarkMenuButton(_menu);
  top->addWidget(_menu, 0, Qt::AlignBottom);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(0);
  titles->addWidget(new OvLineText(
      withSpacing(withHeight(OvText::panelTitle().withSize(24), 1.1), -0.24), QStringLiteral("Lightning")));
  _subline = new OvLineText(withHeight(OvText::note().withSize(14), 1.3));
  // Ignored makes the subline take the width it is given, so a long place name cannot force the
  // narrow layout wider.
  _subline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  titles->addWidget(_subline);
  top->addLayout(titles, 1);
  _live = new LivePill(console, false, 30);
  top->addWidget(_live, 0, Qt::AlignBottom);
  hcol->addLayout(top);
  hcol->addSpacing(11);
  _siteBar = new SiteBar(console);
  hcol->addWidget(_siteBar);
  hcol->addSpacing(9);
  _window = new WindowPicker(console, true, 29);
  hcol->addWidget(_window);
  outer->addWidget(header);

  // Only this and the sheet trade places in refresh(). The header stays outside both, which keeps
  // the menu and the place bar in reach with no place saved.
  _noHome = new NoHomeState(std::move(addPlace));
  outer->addWidget(_noHome, 1);

  // Sheet.
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(12, 14, 12, 22);
  col->setSpacing(14);
  auto* radiusRow = new QWidget;
  auto* rrow = ovBareLayout<QHBoxLayout>(radiusRow, 8);
  rrow->addWidget(new OvLineText(
      withSpacing(OvText::sectionLabel().withSize(14).withColor(OvColors::neutral600()), 0.76),
      QStringLiteral("RADIUS")));
  _radius = new RadiusPicker(console, 24);
  rrow->addWidget(_radius);
  rrow->addStretch(1);
  // The radius picker sits inside the banner here, while the wide layout has it in the toolbar.
  _banner = new AlarmBanner(nullptr, radiusRow, AlarmBannerStyle{15, 19, 13, 12});
  col->addWidget(_banner);

  // Nearest panel.
  auto* nearBody = new QWidget;
  auto* ncol = ovBareLayout<QVBoxLayout>(nearBody, 0);
  auto* nrow = new QHBoxLayout;
  nrow->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(4);
  left->addWidget(new OvLineText(OvText::sectionLabel().withSize(14), QStringLiteral("NEAREST FLASH")));
  auto* valueRow = new QHBoxLayout;
  valueRow->setSpacing(6);
  _nearValue = ovTextLabel(OvTextStyle{{OvText::kSerif}, 38, 500, -0.76, 1.0, OvColors::text(), true});
  // Baseline alignment sets the small "mi" on the same line as the much larger number.
  valueRow->addWidget(_nearValue, 0, Qt::AlignBaseline);
  valueRow->addWidget(ovTextLabel(OvText::note().withSize(14).withColor(OvColors::neutral500()),
                                 QStringLiteral("mi")),
                      0, Qt::AlignBaseline);
  valueRow->addStretch(1);
  left->addLayout(valueRow);
  _nearLine = ovTextLabel(withHeight(OvText::note().withSize(14).withColor(OvColors::neutral400()), 1.4),
                         {}, true);
  left->addWidget(_nearLine);
  nrow->addLayout(left, 1);
  auto* right = new QVBoxLayout;
  right->setSpacing(3);
  right->addWidget(ovTextLabel(OvText::sectionLabel().withSize(14), QStringLiteral("RATE")), 0,
                   Qt::AlignRight);
  _rateValue = ovTextLabel(
      withHeight(OvText::panelTitle().withSize(20).withColor(OvColors::accent200()), 1.0));
  right->addWidget(_rateValue, 0, Qt::AlignRight);
  right->addWidget(ovTextLabel(OvText::note().withSize(14), QStringLiteral("flashes / min")), 0,
                   Qt::AlignRight);
  nrow->addLayout(right);
  nrow->setAlignment(right, Qt::AlignBottom);
  ncol->addLayout(nrow);
  ncol->addSpacing(12);
  _plot = new ProximityPlot;
  _plot->setMaximumWidth(250);
  ncol->addWidget(_plot, 0, Qt::AlignHCenter);
  ncol->addSpacing(12);
  auto* bands = new QHBoxLayout;
  bands->setSpacing(8);
  // A fixed set of tiles, made once; refresh() fills or hides them to suit the rings of the view.
  for (int i = 0; i < 3; ++i) {
    auto* tile = new _BandTile;
    bands->addWidget(tile, 1);
    _bands << tile;
  }
  ncol->addLayout(bands);
  col->addWidget(new LightningPanel(std::nullopt, std::nullopt, nearBody, QMargins(14, 14, 14, 16)));

  _rate = new FlashRateChart(56, false);
  col->addWidget(_rate);
  _cells = new CellCards([console](int id) { console->toggleCell(id); });
  col->addWidget(_cells);
  _energy = new EnergyHistogram(44);
  col->addWidget(_energy);
  _feed = new FeedStatus(true);
  col->addWidget(_feed);
  col->addStretch(1);
  _sheet = ovPageScroll(body);
  outer->addWidget(_sheet, 1);
}

// Read back from the label, so it is the text on display and there is no second copy to keep in
// step.
QString LightningPhoneLayout::nearestDistance() const { return _nearValue->text(); }
QString LightningPhoneLayout::nearestLine() const { return _nearLine->text(); }

void LightningPhoneLayout::refresh(const LightningView& view) {
  const bool none = !view.site;
  // The header parts come before the early return below because they stay visible without a place;
  // the subline then says that none is saved.
  _subline->setText(subline(view));
  _live->refresh();
  _siteBar->refresh();
  _window->refresh();
  _noHome->setVisible(none);
  _sheet->setVisible(!none);
  if (none) return;
  const std::optional<int> cell = shownCell(view, _console->selectedCell());
  _radius->refresh();
  _banner->setView(view);
  const std::optional<FlashFix>& n = view.nearest;
  _nearValue->setText(n ? ovFixed(n->distanceMi, 1) : QStringLiteral("–"));
  QPalette pal = _nearValue->palette();
  // Compares the unrounded distance and counts the edge as inside: with a radius of 10, 10.0 takes
  // the warning ink and 10.04 does not. The colour is set on each refresh, so it also goes back
  // once the nearest flash is outside.
  pal.setColor(QPalette::WindowText, n && n->distanceMi <= view.radiusMi ? OvSignificance::warningInk()
                                                                         : OvColors::text());
  _nearValue->setPalette(pal);
  _nearLine->setText(_nearestLine(view));
  _rateValue->setText(view.countText(view.ratePerMin()));
  _plot->setView(view, ProximityPlotParams::phone(cell));
  for (int i = 0; i < _bands.size(); ++i) {
    // With two rings the first two tiles are filled and the third is hidden; the test also keeps
    // the index within view.rings.
    const bool has = i < int(view.rings.size());
    _bands[i]->setVisible(has);
    if (has) _bands[i]->set(view.rings[size_t(i)], view);
  }
  _rate->setView(view);
  _cells->setView(view, cell);
  _energy->setView(view);
  _feed->set(_console->feed(), view, _console->live());
}

// ---- the screen

LightningScreen::LightningScreen(LightningConsole* lightning, RadarConsole* radar,
                                 SavedLocations* locations, int warningCount, QWidget* parent)
    : OvScreen(parent), lightning(lightning), radar(radar), locations(locations) {
  auto* col = ovBareLayout<QVBoxLayout>(this, 0);
  // Made before the scaffold, because the content builder below uses it and may run while the
  // scaffold is being constructed.
  _refreshOnce = std::make_unique<OvAfterFrameOnce>(this, [this] { refresh(); });
  // The builder makes the layout for the given width. The drawer callback reads _scaffold only
  // when the menu button is tapped, by which time it is assigned.
  _scaffold = new OvNavScaffold(radar, warningCount, [this](bool wide) -> QWidget* {
    QWidget* content;
    const auto add = [this] { _addLocation(this); };
    if (wide)
      content = new LightningDesktopLayout(this->lightning, this->radar, add);
    else
      content = new LightningPhoneLayout(
          this->lightning, [this] { _scaffold->openDrawer(); }, add);
    // The new layout is still empty, and the scaffold does not have it until this function
    // returns, so the refresh is asked for and not run on the spot.
    _refreshOnce->request();
    return content;
  });
  col->addWidget(_scaffold);
  // Without this the widget would not paint the window colour that the theme callback puts in its
  // palette.
  setAutoFillBackground(true);
  // The background and the colours each refresh puts in the views follow the palette.
  ovOnTheme(this, "screen", [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    setPalette(pal);
    _refreshOnce->request();
  });
  lightning->addListener(this, [this] { _refreshOnce->request(); });
  // Fills the layout right away, without waiting for the deferred refresh.
  refresh();
}

LightningScreen::~LightningScreen() {
  // The root's state (owner of the consoles) may already be gone at teardown.
  if (!lightning) return;
  // Cut off before stop(), so that nothing the console sends while stopping reaches a screen that
  // is being destroyed.
  disconnect(lightning, nullptr, this, nullptr);
  // Pairs with the one start in showEvent(); a screen that was never shown has nothing to stop.
  if (_started) lightning->stop();
}

void LightningScreen::showEvent(QShowEvent*) {
  // Show events come each time the screen reappears, but the console is started once. Hiding does
  // not stop it.
  if (_started || !lightning) return;
  _started = true;
  auto task = lightning->start();
  ovSpawn(this, std::move(task));
}

void LightningScreen::_addLocation(QWidget* context) {
  if (!locations || !radar) return;
  ovSpawn(context, _watchPlace(context));
}

QCoro::Task<void> LightningScreen::_watchPlace(QWidget* context) {
  // Taken before the wait and tested after it, since the screen may have changed or gone while the
  // dialog was open.
  const OvShownGuard shown(this);
  const qsizetype before = locations->places().size();
  co_await AddLocationDialog::show(context, radar->api(), locations);
  // `shown` is tested first because the other tests read members of this screen. A longer list is
  // the sign that a place was added: closing the dialog with 2 places before and after ends here.
  if (!shown || !locations || locations->places().size() <= before) co_return;
  _pickerFocus = ovLastInputWasKey();
  // Tried at once in case the view already has the place. Otherwise _pickerFocus stays set and
  // refresh() tries again after each view.
  _landOnPicker();
}

// An empty _pickerFocus means nothing is pending; a set one holds whether to show the keyboard
// ring. The returns for a missing place or a hidden picker leave it set for a later try, while a
// landed focus or a user who has moved on clears it.
void LightningScreen::_landOnPicker() {
  if (!_pickerFocus || !lightning || !lightning->view().site) return;
  QWidget* picker = nullptr;
  if (LightningDesktopLayout* d = desktop()) picker = d->toolbar()->site();
  if (LightningPhoneLayout* p = phone()) picker = p->siteBar();
  if (!picker || !picker->isVisible()) return;
  // Not once the user has moved on (another screen, a control outside this one).
  QWidget* focus = QApplication::focusWidget();
  if (!isVisible() || (focus && focus != this && !isAncestorOf(focus))) {
    _pickerFocus.reset();
    return;
  }
  // Tests the stored bool, not whether the optional is set, which the first line has already made
  // sure of.
  if (*_pickerFocus)
    ovGiveKeyboardFocus(picker);
  else
    picker->setFocus(Qt::OtherFocusReason);
  _pickerFocus.reset();
}

bool LightningScreen::wide() const { return _scaffold->wide(); }

LightningDesktopLayout* LightningScreen::desktop() const {
  // Null when the scaffold holds the other layout or none, so callers test the result. The layouts
  // declare no Q_OBJECT, which rules out qobject_cast.
  return dynamic_cast<LightningDesktopLayout*>(_scaffold->content());
}

LightningPhoneLayout* LightningScreen::phone() const {
  return dynamic_cast<LightningPhoneLayout*>(_scaffold->content());
}

void LightningScreen::setWarningCount(int count) { _scaffold->setWarningCount(count); }

void LightningScreen::refresh() {
  if (dropped() || !lightning || lightning->disposed()) return;
  // One view for the whole pass, so every part of the layout shows the same moment. Passes that
  // end at the guard above are not counted in _views.
  const LightningView view = lightning->view();
  ++_views;
  if (LightningDesktopLayout* d = desktop()) d->refresh(view);
  if (LightningPhoneLayout* p = phone()) p->refresh(view);
  // Comes last, because the layout may only now have made the picker visible, as when the first
  // saved place replaces the empty state.
  _landOnPicker();
}
