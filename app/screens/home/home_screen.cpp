/*
 * Builds the home screen in a wide and a narrow layout and fills both from shared consoles. Each
 * layout makes its widgets once in its constructor; after that its sync() pushes console values
 * into them and swaps the empty state for the main column when no place is shown. HomeScreen
 * gathers notifications from the consoles and the theme into one deferred sync and forwards it to
 * the layout in use. User actions travel the other way, through HomeActions or directly to a
 * console. The place list is shared by the wide menu and the narrow sheet, and rebuilds its rows
 * only when their content changes.
 */
#include "screens/home/home_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/after_frame.h"
#include "core/spawn.h"
#include "core/time_text.h"
#include "data/saved_locations.h"
#include "data/settings.h"
#include "screens/home/alert_banner.h"
#include "screens/home/conditions_block.h"
#include "screens/home/forecast_strips.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/home/home_radar_panel.h"
#include "screens/home/metrics_grid.h"
#include "screens/home/place_picker.h"
#include "state/conditions_console.h"
#include "state/home_console.h"
#include "state/lightning_console.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/add_location_dialog.h"
#include "widgets/focus_ring.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"
#include "widgets/menu_keys.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/page_scroll.h"
#include "widgets/tap_box.h"

namespace {

using std::chrono::microseconds;

// These code points become text through Ph::glyph() and need the font from Ph::font(), so
// iconLabel() sets both together.
constexpr char32_t kHomeIcon = 58050;
constexpr char32_t kPlaceIcon = 58134;
constexpr char32_t kMenuCaret = 57654;
constexpr char32_t kRefreshIcon = 57492;
constexpr char32_t kMenuIcon = 58096;
constexpr char32_t kRadarMapIcon = 57506;
// Used for the place list's rows alone. The comparison is strict, so a reading exactly two hours
// old is still shown.
constexpr auto kConditionsTooOld = std::chrono::hours(2);

QLabel* iconLabel(char32_t icon, double size, const QColor& color) {
  auto* l = new QLabel(Ph::glyph(icon));
  l->setFont(Ph::font(size));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, color);
  l->setPalette(pal);
  return l;
}

// The empty state's column: icon, title, text and "Save a place".
QWidget* emptyColumn(int maxWidth, const QString& text, std::function<void()> onAdd,
                     QWidget** button) {
  // The box has no parent yet; the caller owns it until it goes into a layout. The button comes
  // back through the pointer so that each layout can expose it by emptyButton().
  auto* box = new QWidget;
  box->setMaximumWidth(maxWidth);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(24, 24, 24, 24);
  col->setSpacing(0);
  col->addWidget(iconLabel(kHomeIcon, 32, OvColors::accent300()));
  col->addSpacing(14);
  col->addWidget(ovTextLabel(OvText::panelTitle().withSize(20), QStringLiteral("No place to open on")));
  col->addSpacing(8);
  col->addWidget(ovTextLabel(OvText::body().withColor(OvColors::neutral400()), text, true));
  col->addSpacing(18);
  auto* b = new OvOutlinedButton(QStringLiteral("Save a place"), 40, std::move(onAdd));
  // Left alignment keeps the button at its own width; without it the column would stretch the
  // button across the box.
  col->addWidget(b, 0, Qt::AlignLeft);
  *button = b;
  return box;
}

// A missing instant stays missing, so the metrics get "no value" and not a made-up time.
std::optional<QString> clockText(std::optional<OvInstant> t) {
  if (!t) return std::nullopt;
  return ovTimeOfDay(ovToDateTime(*t).time(), OvSettings::displayClock24());
}

// The blocks' inputs, read once per sync.
struct Weather {
  std::optional<OvConditions> conditions;
  std::optional<OvHourStep> hour;
  std::optional<OvDayBucket> today;
  std::optional<QString> sunrise, sunset;
  bool loading = false;    // the answer is still awaited
  bool unreached = false;  // the fetch failed and no weather is held
};

// Copies what the blocks need out of the console, so that ConditionsBlock and MetricsGrid are
// given the same values in one sync.
Weather weatherOf(const HomeConsole& home) {
  Weather w;
  const auto weather = home.weather();
  w.conditions = weather ? weather->conditions : std::nullopt;
  w.hour = home.thisHour();
  w.today = home.today();
  const auto [rise, set] = home.sun();
  w.sunrise = clockText(rise);
  w.sunset = clockText(set);
  w.loading = home.weatherLoading();
  // A failed refresh counts as unreached only when nothing is held. With earlier weather in hand
  // the blocks keep showing it, and the header's age tells how old it is.
  w.unreached = home.failed() && !weather;
  return w;
}

// The banner's cards as Tab stops, in their order.
QList<QWidget*> bannerStops(const AlertBanner* banner) {
  // The order matters: both layouts pass this list to ovChainTabOrder(), which sets the order Tab
  // visits the cards.
  QList<QWidget*> out;
  for (_Card* c : banner->cards()) out << c;
  return out;
}

// A section label with a note beside it.
QWidget* sectionRow(const QString& label, const QString& note) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(18, 14, 18, 8);
  l->setSpacing(10);
  l->addWidget(new OvLineText(OvText::sectionLabel(), label));
  if (!note.isEmpty()) {
    auto* n = new OvLineText(OvText::note().withSize(12).withColor(OvColors::neutral500()), note);
    // The note's own width is ignored, so a long note can't widen the column; it gets what the
    // label leaves over.
    n->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    l->addWidget(n, 1);
  } else {
    // Without a note the stretch takes the spare width and the label keeps its place at the left.
    l->addStretch(1);
  }
  return row;
}

// A layer over the body that closes the menu when tapped outside its card. While open it holds
// the keyboard: Tab goes round the menu's rows.
class _MenuLayer : public QWidget {
 public:
  _MenuLayer(std::function<void()> onClose, QWidget* parent)
      : QWidget(parent), _onClose(std::move(onClose)) {
    ovMakeFocusLayer(this);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Accepting the press ends it here, so the columns' parent under the layer never sees the tap
    // that closes the menu.
    e->accept();
    // The callback is copied first, so the running function stays alive even if the call replaces
    // or destroys the layer.
    if (const std::function<void()> fn = _onClose) fn();
  }
  bool focusNextPrevChild(bool next) override { return ovCycleFocusWithin(this, next); }

 private:
  std::function<void()> _onClose;
};

// The menu's card: surface, border, shadow-less rounded box.
class _MenuCard : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OvColors::neutral800(), 1));
    // Opaque: the column below must not show through the menu.
    p.setBrush(ovAlphaBlend(OvColors::menuFill(), OvColors::bg()));
    // Half a pixel of inset puts the one-pixel pen on pixel centres. The border is then sharp and
    // stays inside the widget instead of being cut at its edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
  // An ignored press would go on to the parent _MenuLayer, which closes the menu. Accepting it
  // lets a tap on the card's own surface leave the menu open.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
};

// A bordered box around a child, for the narrow radar card and metrics.
class _Bordered : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(OvColors::neutral800(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
};

// A row that runs an action when tapped anywhere.
class _TapRow : public OvTapBox {
 public:
  using OvTapBox::OvTapBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHover(p, QRectF(rect()), 0);
  }
};

// The column to the right of the left one, with the left border.
class _RightColumn : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The border takes the first pixel column. The layout inside has a left margin of 1 so that no
    // child covers it.
    p.fillRect(QRect(0, 0, 1, height()), OvColors::neutral900());
  }
};

// The wide header: place button, display name, freshness, refresh; a rule below.
class _HomeHeader : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), OvColors::panel());
    // The rule takes the bottom pixel row, which the header layouts keep free with a bottom margin
    // of 1.
    p.fillRect(QRect(0, height() - 1, width(), 1), OvColors::neutral900());
  }
};

// Gives a place's reading unless it is known to be too old: one taken 2 h 5 min ago is dropped,
// one from 1 h 59 min ago is kept. A reading without a time, or with no home console to give the
// present time, can't be judged and is kept.
std::optional<OvConditions> freshConditions(const HomeSources& s, qint64 placeId) {
  if (!s.conditions) return std::nullopt;
  auto c = s.conditions->conditionsFor(placeId);
  if (c && c->observedAt && s.home && s.home->now() - *c->observedAt > kConditionsTooOld)
    return std::nullopt;
  return c;
}

}  // namespace

QString _freshness(std::optional<microseconds> age, bool failed) {
  // The failure flag counts only while there is no age. Once weather has arrived, a later failure
  // still shows the age of what is held.
  if (!age) return failed ? QStringLiteral("Not reached") : QStringLiteral("Loading…");
  // The cast drops the fraction: 59 seconds gives 0 and reads "just now", and so does a negative
  // age after a clock change. The hours below are cut the same way, so 119 minutes reads "1 h".
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(*age).count();
  if (minutes < 1) return QStringLiteral("Updated just now");
  if (minutes < 60) return QStringLiteral("Updated ") + QString::number(minutes) + QStringLiteral(" min ago");
  return QStringLiteral("Updated ") + QString::number(minutes / 60) + QStringLiteral(" h ago");
}

QString _subtitle(const SavedLocation& place, std::optional<microseconds> age, bool failed) {
  // Only the freshness is put in lower case, because it follows the name on the same line; the
  // display name keeps its capitals.
  const QString fresh = !age && failed ? QStringLiteral("not reached yet") : _freshness(age, failed).toLower();
  return place.displayName + QStringLiteral(" · ") + fresh;
}

// ---- _PlaceList

_PlaceList::_PlaceList(HomeSources sources, bool large, std::function<void()> chosen,
                       QWidget* parent)
    : QWidget(parent), _sources(sources), _large(large), _chosen(std::move(chosen)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, large ? 4 : 10, 0, large ? 12 : 4);
  col->setSpacing(0);
  // The sheet's route draws the drag handle above it.
  auto* label = new OvLineText(OvText::sectionLabel(), QStringLiteral("Show home for"));
  auto* labelRow = new QHBoxLayout;
  labelRow->setContentsMargins(large ? 16 : 14, 0, 14, 6);
  labelRow->addWidget(label);
  col->addLayout(labelRow);
  _rows = new QVBoxLayout;
  _rows->setContentsMargins(0, 0, 0, 0);
  _rows->setSpacing(0);
  col->addLayout(_rows);
  // The sheet lives on its own route: it follows the home console itself.
  if (large && sources.home) sources.home->addListener(this, [this] { sync(); });
  sync();
}

QList<PlaceRow*> _PlaceList::rows() const { return findChildren<PlaceRow*>(); }

PlaceRow* _PlaceList::shownRow() const {
  for (PlaceRow* row : rows())
    if (row->shownPlace()) return row;
  return nullptr;
}

// Marks the primary place, gathers everything the rows show into one key and stops if the key is
// unchanged. Otherwise it deletes the rows, builds new ones and gives the focus back. Without a
// home console or its store the list stays as it is.
void _PlaceList::sync() {
  HomeConsole* home = _sources.home;
  if (!home || !home->locations()) return;
  // The rows mark the store's primary place (the first flagged, else the first), which is
  // where the app opens, not the raw flag.
  const std::optional<SavedLocation> primary = home->locations()->primary();
  const auto marked = [&primary](const SavedLocation& p) {
    // At most one place carries the mark. If places 7 and 9 are both flagged and 7 comes first,
    // only 7 keeps it; if none is flagged, the first place gets it.
    return p.copyWith(std::nullopt, primary && primary->id == p.id);
  };
  // This is a local copy, so changing the marks here doesn't touch the store.
  QList<SavedLocation> places = home->locations()->places();
  for (SavedLocation& p : places) p = marked(p);
  std::optional<SavedLocation> shown = home->place();
  // The shown place gets the same treatment, so the "make home" row agrees with the mark in the
  // list.
  if (shown) shown = marked(*shown);
  // Rebuilt only when what the rows show changed, so a row under the pointer stays.
  QStringList key;
  std::vector<std::optional<OvConditions>> conditions;
  for (const SavedLocation& p : places) {
    // Filled in step with places: index i in both lists is the same place, which the building loop
    // below relies on.
    conditions.push_back(freshConditions(_sources, p.id));
    const auto& c = conditions.back();
    // Everything a row displays must be part of the key, or a change to it won't reach the screen.
    // A primary place 7 named "Cabin" in "Bend, OR" at 61 degrees, with no label, gives
    // "7CabinBend, OR161".
    key << QString::number(p.id) + p.name + p.displayName + QString::number(p.primary) +
               (c && c->temperature ? QString::number(*c->temperature) : QString()) +
               (c ? c->label(QStringLiteral("temperature")).value_or(QString()) : QString());
  }
  // The shown place decides the highlighted row and the "make home" row, so a switch of place must
  // change the key even when the list itself is the same.
  key << (shown ? QString::number(shown->id) + QString::number(shown->primary) : QString());
  const QString built = key.join(u'|');
  if (built == _builtFrom) return;
  _builtFrom = built;
  // A row that held the focus hands it to its place's new row, with the ring it had.
  std::optional<qint64> focusedPlace;
  bool focusRinged = false;
  for (PlaceRow* row : rows())
    if (row->hasFocus()) {
      // Noted by place id before the rows are deleted, since the row pointer won't outlive the
      // rebuild.
      focusedPlace = row->place().id;
      focusRinged = row->keyboardFocus();
    }
  // takeAt() hands over the layout item but not its widget, so both are deleted. The widgets go at
  // once, which means rows() finds only the new ones afterwards.
  while (QLayoutItem* item = _rows->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // It pointed at a row just deleted, and a new one is made only when a place is shown.
  _makeHome = nullptr;
  // Showing a place notifies listeners, and the list may be gone by the time the row's callback
  // goes on. The guarded pointer lets the callback check.
  QPointer<_PlaceList> self(this);
  for (int i = 0; i < places.size(); ++i) {
    const SavedLocation& p = places[i];
    // The callback keeps the id by value, because p refers to a list that ends with this method.
    const qint64 id = p.id;
    _add(new PlaceRow(p, shown && shown->id == p.id, conditions[size_t(i)],
                                  [self, home = QPointer<HomeConsole>(home), id] {
                                    if (home) home->show(id);
                                    if (self && self->_chosen) {
                                      // Copied because the callback closes the menu or sheet and
                                      // may end this list while the function is still running.
                                      const std::function<void()> fn = self->_chosen;
                                      fn();
                                    }
                                  },
                                  _large));
  }
  if (shown) {
    // This row acts on the shown place and comes after all the places. It doesn't run the chosen
    // callback.
    _makeHome = new MakeHomeRow(*shown,
                                [home = QPointer<HomeConsole>(home)] {
                                  if (home) ovSpawn(home, home->makeHome());
                                },
                                _large);
    _add(_makeHome);
  }
  if (focusedPlace)
    for (PlaceRow* row : rows())
      if (row->place().id == *focusedPlace) {
        if (focusRinged)
          ovGiveKeyboardFocus(row);
        else
          row->setFocus(Qt::OtherFocusReason);
      }
  // Tells the surrounding layouts that the size hint has changed after rows were added or removed.
  updateGeometry();
}

void _PlaceList::_add(QWidget* row) {
  // A layout treats a child that hasn't been shown as empty, so such a row would add nothing to
  // the list's size hint.
  _rows->addWidget(row);
  // Shown now, not on the layout's next turn: the menu card is sized from this list at once.
  row->show();
}

// ---- HomeDesktopLayout

HomeDesktopLayout::HomeDesktopLayout(HomeSources sources, HomeActions actions, QWidget* parent)
    : QWidget(parent), _s(sources), _a(std::move(actions)) {
  // The empty state and the main column are both built here and live side by side; sync() shows
  // one and hides the other, so the widget pointers stay valid throughout.
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  _empty = ovCentred(emptyColumn(
      420,
      QStringLiteral("Home answers for one saved place: its conditions, its active alerts, radar "
                     "at its alert radius and the lightning near it. Save one and star it, and "
                     "this is where the app opens."),
      [this] { if (_a.addPlace) _a.addPlace(); }, &_emptyButton));
  outer->addWidget(_empty, 1);

  _main = new QWidget;
  auto* main = ovBareLayout<QVBoxLayout>(_main, 0);
  outer->addWidget(_main, 1);

  // Header.
  _header = new _HomeHeader;
  _header->setFixedHeight(kHeaderHeight);
  auto* h = new QHBoxLayout(_header);
  h->setContentsMargins(16, 0, 12, 1);
  h->setSpacing(12);
  _placeButton = new PlaceButton;
  h->addWidget(_placeButton);
  _displayName = new OvLineText(OvText::note().withSize(13).withColor(OvColors::neutral500()));
  // The name takes the space left in the row and gives way first, which keeps the freshness and
  // the refresh button in view when it is long.
  _displayName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  h->addWidget(_displayName, 1);
  _fresh = new OvLineText(OvText::mono({.color = std::nullopt, .size = 12}), {}, Qt::AlignRight | Qt::AlignVCenter);
  h->addWidget(_fresh);
  _refresh = new OvSquareButton(kRefreshIcon, QStringLiteral("Refresh"), 36, [this] {
    if (_s.home) ovSpawn(_s.home, _s.home->refresh());
  });
  h->addWidget(_refresh);
  main->addWidget(_header);

  // Body.
  _body = new QWidget;
  auto* row = ovBareLayout<QHBoxLayout>(_body, 0);
  auto* leftBody = new QWidget;
  auto* left = ovBareLayout<QVBoxLayout>(leftBody, 0);
  // The flag is false for the blocks of this layout and true for the same blocks in
  // HomePhoneLayout.
  _conditionsBlock = new ConditionsBlock(false);
  left->addWidget(_conditionsBlock);
  _metrics = new MetricsGrid(false);
  left->addWidget(_metrics);
  left->addWidget(sectionRow(QStringLiteral("Next 24 hours"),
                             QStringLiteral("National Blend of Models · scroll")));
  _hourly = new HourlyStrip(18, false);
  left->addWidget(_hourly);
  left->addWidget(sectionRow(QStringLiteral("7-day forecast"), {}));
  _daily = new DailyList(false);
  auto* dailyBox = new QWidget;
  auto* dl = new QVBoxLayout(dailyBox);
  dl->setContentsMargins(18, 0, 18, 18);
  dl->addWidget(_daily);
  left->addWidget(dailyBox);
  // Takes the spare height in a tall window, so the blocks stay together at the top.
  left->addStretch(1);
  _left = ovPageScroll(leftBody);
  _left->setFixedWidth(kLeftWidth);
  row->addWidget(_left);

  _right = new _RightColumn;
  auto* right = ovBareLayout<QVBoxLayout>(_right, 0);
  right->setContentsMargins(1, 0, 0, 0);
  _banner = new AlertBanner(false);
  right->addWidget(_banner);
  // The panel runs on the home console's clock, so both go by the same time; the system clock
  // serves only when there is no console.
  _radarPanel = new HomeRadarPanel(_s.home ? _s.home->clock() : OvClock::system());
  right->addWidget(_radarPanel, 1);
  _lightning = new HomeLightningPanel(false);
  right->addWidget(_lightning);
  row->addWidget(_right, 1);
  main->addWidget(_body, 1);

  // The place menu over the body.
  _menuLayer = new _MenuLayer([this] { setMenuOpen(false); }, _body);
  _menuLayer->hide();
  _menuCard = new _MenuCard(_menuLayer);
  auto* cardLayout = ovBareLayout<QVBoxLayout>(_menuCard, 0);
  _menuList = new _PlaceList(_s, false, [this] { setMenuOpen(false); });
  cardLayout->addWidget(_menuList);
  ovMenuKeys(_menuLayer, [this] { setMenuOpen(false); });
  // No layout resizes the menu layer, so the body's resize events are watched to keep it fitted.
  _body->installEventFilter(this);
  sync();
}

QWidget* HomeDesktopLayout::menuCard() const { return _menuOpen ? _menuCard : nullptr; }

QString HomeDesktopLayout::freshness() const { return _fresh->text(); }

// Records the new state, lets sync() show or hide the layer, then moves the keyboard focus. A call
// that changes nothing returns early, so the focus isn't moved twice.
void HomeDesktopLayout::setMenuOpen(bool open) {
  if (_menuOpen == open) return;
  // Set before sync(), which reads it to decide whether the layer is visible and how the place
  // button looks.
  _menuOpen = open;
  QWidget* focus = QApplication::focusWidget();
  // Asked before sync() hides the layer, because a hidden widget loses the focus. If the focus was
  // elsewhere it is left there.
  const bool menuHadFocus = focus && (focus == _menuLayer || _menuLayer->isAncestorOf(focus));
  sync();
  if (open) {
    ovFocusLayerOpened(_menuLayer);
    ovMenuOpened(_menuList->shownRow());
  } else if (menuHadFocus && _placeButton->isVisible()) {
    // Back to the button that opened it, with its ring after a key.
    ovHandFocusBack(_placeButton);
  }
}

bool HomeDesktopLayout::eventFilter(QObject* watched, QEvent* e) {
  if (watched == _body && e->type() == QEvent::Resize) _placeMenu();
  // The event is passed on, so the body still handles its own resize.
  return QWidget::eventFilter(watched, e);
}

void HomeDesktopLayout::_placeMenu() {
  _menuLayer->setGeometry(_body->rect());
  // The list gets the height it asks for, within the body less 6 pixels above and 6 below. A list
  // of 250 fits a body of 700 as it is, is cut to 188 in a body of 200, and gets 0 in a body under
  // 12.
  const int h = std::min(_menuList->sizeHint().height(), std::max(0, _body->height() - 12));
  _menuCard->setGeometry(16, 6, 320, h);
}

// Safe to repeat at any time, since it only sets values on existing widgets. The place is empty
// whenever the console is, so past the early return the console can be used without another check.
void HomeDesktopLayout::sync() {
  HomeConsole* home = _s.home;
  const std::optional<SavedLocation> place = home ? home->place() : std::nullopt;
  _empty->setVisible(!place);
  _main->setVisible(bool(place));
  if (!place) {
    // The menu is closed along with the place, so it doesn't reappear by itself when a place is
    // saved later.
    _menuOpen = false;
    _menuLayer->hide();
    return;
  }
  // The callback reads the menu state when the button is tapped, not when it is set, so one button
  // both opens and closes.
  _placeButton->set(*place, _menuOpen, [this] { setMenuOpen(!_menuOpen); }, home->showingHome());
  _displayName->setText(place->displayName);
  _fresh->setText(_freshness(home->age(), home->failed()));

  const Weather w = weatherOf(*home);
  _conditionsBlock->setWeather(w.conditions, w.hour, w.today, w.loading, w.unreached);
  _metrics->setMetrics(
      MetricsGrid::from(false, w.conditions, w.hour, w.sunrise, w.sunset, w.loading, w.unreached));
  _hourly->setSteps(home->hours());
  _hourly->setVisible(true);  // the wide layout keeps its place even without hours
  _daily->setDays(home->days());

  _banner->set(home->placeAlerts(), home->now(), _a.openAlert, home->alertsState());
  RadarConsole* radar = _s.radar;
  QPointer<HomeDesktopLayout> self(this);
  // Without a radar console the radar counts as on.
  _radarPanel->set(*place, home->radiusMi(), radar ? radar->radarOn() : true, _a.openRadar,
                   [self, radar = QPointer<RadarConsole>(radar)] {
                     if (radar) radar->toggleRadar();
                     // Syncs at once so the panel shows the new state after the tap. Both pointers
                     // are guarded, as the panel may keep this callback beyond either object.
                     if (self) self->sync();
                   });
  // Once the lightning console is disposed its view isn't read any more, and the panel keeps what
  // it was last given.
  if (_s.lightning && !_s.lightning->disposed())
    _lightning->set(_s.lightning->view(), _a.openLightning);
  // Cards made on a refresh would go last: Tab takes the right column as it is shown, after
  // the left one.
  ovChainTabOrder({_hourly->scroller()}, bannerStops(_banner),
                  {_radarPanel->echoChip(), _radarPanel->fullRadarChip(), _lightning->footerStop()});

  _menuLayer->setVisible(_menuOpen);
  if (_menuOpen) {
    // The menu's list has no listener of its own, unlike the sheet's, so this call keeps it
    // current. While the menu is closed the work is skipped, and opening it comes through here as
    // well.
    _menuList->sync();
    // Must follow the list's sync, since the card's height comes from the rows just built.
    _placeMenu();
    _menuLayer->raise();
  }
}

// ---- HomePhoneLayout

HomePhoneLayout::HomePhoneLayout(HomeSources sources, HomeActions actions, QWidget* parent)
    : QWidget(parent), _s(sources), _a(std::move(actions)) {
  auto* outer = ovBareLayout<QVBoxLayout>(this, 0);
  // Shared by two menu buttons, one in the empty state's header and one in the main header, as
  // only one of the headers is visible at a time.
  const auto openDrawer = [this] { if (_a.openDrawer) _a.openDrawer(); };

  // Empty state: its own header with "Home".
  _empty = new QWidget;
  auto* ecol = ovBareLayout<QVBoxLayout>(_empty, 0);
  auto* ehead = new _HomeHeader;
  ehead->setFixedHeight(56);
  auto* eh = new QHBoxLayout(ehead);
  eh->setContentsMargins(12, 0, 12, 1);
  eh->setSpacing(12);
  auto* emptyMenu = new OvSquareButton(kMenuIcon, QStringLiteral("Menu"), 34, openDrawer);
  ovMarkMenuButton(emptyMenu);
  eh->addWidget(emptyMenu);
  eh->addWidget(new OvLineText(OvText::panelTitle().withSize(20), QStringLiteral("Home")), 1);
  ecol->addWidget(ehead);
  ecol->addWidget(ovCentred(emptyColumn(
                      340,
                      QStringLiteral("Home answers for one saved place: its conditions, its "
                                     "alerts, radar at its alert radius. Save one and star it, "
                                     "and this is where the app opens."),
                      [this] { if (_a.addPlace) _a.addPlace(); }, &_emptyButton)),
                  1);
  outer->addWidget(_empty, 1);

  _main = new QWidget;
  auto* main = ovBareLayout<QVBoxLayout>(_main, 0);
  outer->addWidget(_main, 1);

  // Header.
  _header = new _HomeHeader;
  _header->setFixedHeight(60);
  auto* h = new QHBoxLayout(_header);
  h->setContentsMargins(12, 0, 12, 1);
  h->setSpacing(10);
  _menuButton = new OvSquareButton(kMenuIcon, QStringLiteral("Menu"), 34, openDrawer);
  ovMarkMenuButton(_menuButton);
  h->addWidget(_menuButton);
  _titleTap = new _TapRow([this] { openSheet(); });
  _titleTap->setToolTip(QStringLiteral("Show home for another place"));
  auto* t = new QHBoxLayout(_titleTap);
  t->setContentsMargins(2, 0, 2, 0);
  t->setSpacing(8);
  _placeIcon = iconLabel(kHomeIcon, 18, OvColors::accent200());
  // The icon lets mouse events through to the row beneath, so a tap on it opens the sheet like a
  // tap beside it.
  _placeIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
  t->addWidget(_placeIcon);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(6);
  _title = new OvLineText(OvText::panelTitle().withSize(17));
  // The title may shrink but not grow past its text. The caret therefore stays right behind a
  // short name, and the stretch after it takes the rest.
  _title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  top->addWidget(_title, 0);
  auto* caret = iconLabel(kMenuCaret, 12, OvColors::neutral500());
  caret->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addWidget(caret);
  top->addStretch(1);
  names->addLayout(top);
  _subtitle = new OvLineText(OvText::note().withSize(12).withColor(OvColors::neutral500()));
  _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  names->addWidget(_subtitle);
  t->addLayout(names, 1);
  h->addWidget(_titleTap, 1);
  _refresh = new OvSquareButton(kRefreshIcon, QStringLiteral("Refresh"), 34, [this] {
    if (_s.home) ovSpawn(_s.home, _s.home->refresh());
  });
  h->addWidget(_refresh);
  main->addWidget(_header);

  // The list.
  auto* body = new QWidget;
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(12, 6, 12, 24);
  col->setSpacing(14);
  _conditionsBlock = new ConditionsBlock(true);
  col->addWidget(_conditionsBlock);
  _banner = new AlertBanner(true);
  col->addWidget(_banner);
  _hourly = new HourlyStrip(0, true);
  col->addWidget(_hourly);

  _radarCard = new _Bordered;
  auto* rc = new QVBoxLayout(_radarCard);
  // A margin of one pixel keeps the radar and the row below it off the border that the card
  // paints.
  rc->setContentsMargins(1, 1, 1, 1);
  rc->setSpacing(0);
  _radarPanel = new HomeRadarPanel(_s.home ? _s.home->clock() : OvClock::system());
  // The column scrolls and has no window height to share out, so the panel needs a height of its
  // own.
  _radarPanel->setFixedHeight(kRadarHeight);
  rc->addWidget(_radarPanel);
  _openRadarRow = new _TapRow([this] { if (_a.openRadar) _a.openRadar(); });
  // The row's text sits in child widgets, so the row itself needs a name for screen readers.
  _openRadarRow->setAccessibleName(QStringLiteral("Open the full radar"));
  _openRadarRow->setFixedHeight(42);
  auto* orow = new QHBoxLayout(_openRadarRow);
  orow->setContentsMargins(14, 0, 14, 0);
  orow->setSpacing(8);
  auto* ricon = iconLabel(kRadarMapIcon, 15, OvColors::accent200());
  ricon->setAttribute(Qt::WA_TransparentForMouseEvents);
  orow->addWidget(ricon);
  orow->addWidget(new OvLineText(OvText::control().withSize(14).withColor(OvColors::accent200()),
                                 QStringLiteral("Open the full radar")),
                  1);
  _ringText = new OvLineText(OvText::mono({.color = std::nullopt, .size = 12}), {}, Qt::AlignRight | Qt::AlignVCenter);
  orow->addWidget(_ringText);
  rc->addWidget(_openRadarRow);
  col->addWidget(_radarCard);

  _lightning = new HomeLightningPanel(true);
  col->addWidget(_lightning);
  auto* days = new QVBoxLayout;
  days->setSpacing(6);
  days->addWidget(new OvLineText(OvText::sectionLabel(), QStringLiteral("7-day forecast")));
  _daily = new DailyList(true);
  days->addWidget(_daily);
  col->addLayout(days);
  auto* metricsBox = new _Bordered;
  auto* mb = new QVBoxLayout(metricsBox);
  mb->setContentsMargins(1, 1, 1, 1);
  _metrics = new MetricsGrid(true);
  mb->addWidget(_metrics);
  col->addWidget(metricsBox);
  col->addStretch(1);
  _list = ovPageScroll(body);
  main->addWidget(_list, 1);
  sync();
}

QString HomePhoneLayout::title() const { return _title->text(); }
QString HomePhoneLayout::subtitle() const { return _subtitle->text(); }

void HomePhoneLayout::sync() {
  HomeConsole* home = _s.home;
  const std::optional<SavedLocation> place = home ? home->place() : std::nullopt;
  _empty->setVisible(!place);
  _main->setVisible(bool(place));
  // Done before the early return so that an open sheet is updated even with no place shown. The
  // sheet listens to the home console alone; new temperatures from the conditions console reach it
  // through this call.
  if (_sheet) _sheet->sync();
  if (!place) return;
  const bool atHome = home->showingHome();
  // The icon tells whether the place on show is the home place or another one picked in the sheet.
  _placeIcon->setText(Ph::glyph(atHome ? kHomeIcon : kPlaceIcon));
  _title->setText(place->name);
  _titleTap->setAccessibleName(place->name + QStringLiteral(", choose the place"));
  // The leading colons pick the free function; inside this class the plain name means the label.
  _subtitle->setText(::_subtitle(*place, home->age(), home->failed()));

  const Weather w = weatherOf(*home);
  _conditionsBlock->setWeather(w.conditions, w.hour, w.today, w.loading, w.unreached);
  _banner->set(home->placeAlerts(), home->now(), _a.openAlert, home->alertsState());
  // Cards made on a refresh would go last: Tab reaches them under the header, as shown.
  ovChainTabOrder({_refresh}, bannerStops(_banner));
  _hourly->setSteps(home->hours());
  // The narrow layout has no radar switch: the radar is passed as on, with no toggle callback,
  // whatever the radar console's own setting is.
  _radarPanel->set(*place, home->radiusMi(), true, _a.openRadar, nullptr);
  _ringText->setText(QString::number(home->radiusMi()) + QStringLiteral(" mi ring"));
  if (_s.lightning && !_s.lightning->disposed())
    _lightning->set(_s.lightning->view(), _a.openLightning);
  _daily->setDays(home->days());
  _metrics->setMetrics(
      MetricsGrid::from(true, w.conditions, w.hour, w.sunrise, w.sunset, w.loading, w.unreached));
}

// Opens one sheet at a time. The guarded pointer turns null when the list is destroyed, which
// allows the next opening without any reset.
void HomePhoneLayout::openSheet() {
  if (_sheet) return;
  // The list starts without a chosen callback because that callback needs a pointer to the list,
  // and is set just after.
  auto* list = new _PlaceList(_s, true, nullptr);
  // A choice closes the sheet; "make home" leaves it open.
  QPointer<_PlaceList> guard(list);
  list->setChosen([guard] {
    if (!guard) return;
    // The route is looked up when a place is chosen, by which time the list sits inside the sheet.
    if (OvRoute* route = OvRoute::of(guard)) route->close();
  });
  _sheet = list;
  OvSheetOptions options;
  options.background = OvColors::menuFill();
  options.barrier = OvColors::scrim();
  auto task = ovShowSheet(this, list, options);
  ovMenuKeys(list);
  ovMenuOpened(list->shownRow());
  ovSpawn(this, std::move(task));
}

// ---- HomeScreen

HomeScreen::HomeScreen(HomeConsole* home, ConditionsConsole* conditions,
                       LightningConsole* lightning, RadarConsole* radar,
                       std::function<void(const OvAlert&)> openAlert, int warningCount,
                       QWidget* parent)
    : OvScreen(parent),
      home(home),
      conditions(conditions),
      lightning(lightning),
      radar(radar),
      _openAlert(std::move(openAlert)),
      _warningCount(warningCount) {
  auto* col = ovBareLayout<QVBoxLayout>(this, 0);
  // Made before the theme hook and the listeners below, because their callbacks use it. Several
  // requests close together end in one sync, so four consoles notifying at once don't fill the
  // layout four times.
  _syncOnce = std::make_unique<OvAfterFrameOnce>(this, [this] { sync(); });
  const HomeSources sources{home, conditions, lightning, radar};
  // Called with the width class to make the matching layout. Each layout syncs in its own
  // constructor, so a new one shows current values without waiting for a notification.
  _scaffold = new OvNavScaffold(radar, warningCount, [this, sources](bool wide) -> QWidget* {
    if (wide) return new HomeDesktopLayout(sources, _actions());
    return new HomePhoneLayout(sources, _actions());
  });
  col->addWidget(_scaffold);
  setAutoFillBackground(true);
  // The background and the colours each refresh puts in the views follow the palette.
  ovOnTheme(this, "screen", [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    setPalette(pal);
    _syncOnce->request();
  });
  for (OvNotifier* n : std::initializer_list<OvNotifier*>{home, conditions, lightning, radar})
    if (n) n->addListener(this, [this] { _syncOnce->request(); });
}

HomeScreen::~HomeScreen() {
  // At teardown the root's state, owner of the consoles, may already be gone.
  if (!_started) return;
  // The consoles stop in the reverse of the order in which showEvent() started them. One that is
  // already destroyed reads as null here and is skipped.
  if (lightning) lightning->stop();
  if (conditions) conditions->stop();
  if (home) home->stop();
}

// The actions capture the screen and read its members only when they run. They can therefore be
// made before the scaffold pointer is set, and a missing console turns an action into nothing.
HomeActions HomeScreen::_actions() {
  HomeActions a;
  a.openRadar = [this] { _openRadar(); };
  a.openLightning = [this] {
    if (radar) radar->go(OvDestination::lightning);
  };
  a.openAlert = [this](const OvAlert& alert) {
    if (const auto fn = _openAlert) fn(alert);
  };
  a.addPlace = [this] { _addLocation(); };
  a.openDrawer = [this] { _scaffold->openDrawer(); };
  return a;
}

void HomeScreen::showEvent(QShowEvent* e) {
  OvScreen::showEvent(e);
  // Qt sends a show event each time the screen reappears, but the consoles are to start once.
  if (_started) return;
  // Set before the starts, so a show event that arrives during one of them doesn't start
  // everything again. The destructor also uses it to know whether there is anything to stop.
  _started = true;
  if (home) {
    auto task = home->start();
    ovSpawn(home, std::move(task));
  }
  if (conditions) {
    auto task = conditions->start();
    ovSpawn(conditions, std::move(task));
  }
  if (lightning) {
    auto task = lightning->start();
    ovSpawn(lightning, std::move(task));
  }
}

// With a place on show the map opens at its position; without one it opens as a plain destination.
void HomeScreen::_openRadar() {
  if (!radar) return;
  const std::optional<SavedLocation> place = home ? home->place() : std::nullopt;
  if (place)
    radar->showOnMap(place->position);
  else
    radar->go(OvDestination::radarMap);
}

void HomeScreen::_addLocation() {
  const OvShownGuard guard(this);
  // The dialog needs the radar console for its api() and the home console for the store of saved
  // places, so nothing opens unless both are there.
  if (!guard || !radar || !home || !home->locations()) return;
  auto task = AddLocationDialog::show(this, radar->api(), home->locations());
  ovSpawn(this, std::move(task));
}

bool HomeScreen::wide() const { return _scaffold->wide(); }

HomeDesktopLayout* HomeScreen::desktop() const {
  // The cast gives null when the other layout is in use, so at most one of desktop() and phone()
  // is set. Ask again after a change of width instead of keeping the pointer.
  return qobject_cast<HomeDesktopLayout*>(_scaffold->content());
}

HomePhoneLayout* HomeScreen::phone() const {
  return qobject_cast<HomePhoneLayout*>(_scaffold->content());
}

void HomeScreen::setWarningCount(int count) {
  // Kept here for warningCount() and passed to the scaffold, which does the displaying.
  _warningCount = count;
  _scaffold->setWarningCount(count);
}

void HomeScreen::sync() {
  if (dropped() || !home) return;
  // Counted after the guard, so calls on a dropped screen or without a home console don't show up
  // in syncs().
  ++_syncs;
  // The layout is looked up on every sync, so the values go to whichever one the scaffold holds
  // now.
  if (HomeDesktopLayout* d = desktop()) d->sync();
  if (HomePhoneLayout* p = phone()) p->sync();
}
