#pragma once
// The lightning dashboard: everything measured from one watched place (alarm, nearest
// flash, proximity plot, range bands, storm cells, rate and energy, feed). It holds one
// start of the lightning console from its first show until it goes, takes one view per
// console notification and lays it out wide (rail, toolbar, sheet) or narrow (header,
// sheet, drawer) at 900 logical pixels.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "state/lightning_view.h"
#include "widgets/screen.h"

class AlarmBanner;
class CellCards;
class CellFilterChip;
class CellTable;
class EnergyHistogram;
class FeedStatus;
class FlashRateChart;
class LightningConsole;
class LightningPanel;
class LivePill;
class OvAfterFrameOnce;
class OvLineText;
class OvNavScaffold;
class ProximityPlot;
class QLabel;
class QScrollArea;
class RadarConsole;
class RadiusPicker;
class SavedLocations;
class SiteBar;
class SitePickerButton;
class WindowPicker;

// "Norman, Oklahoma · 12 flashes in 10 min".
QString subline(const LightningView& view);
// "SW 225° · 45 s ago · 12.3 fJ"; "No flashes in window".
QString _nearestMeta(const std::optional<FlashFix>& fix, OvInstant at);
// The narrow layout's line under the nearest flash: its meta, but with no flash "none" only
// where the feed watched the whole window ("Not watching yet", "No flashes since watching
// began" before that).
QString _nearestLine(const LightningView& view);
// The proximity panel's meta: "200 plotted", or "260 of 4000 plotted" where the plot draws
// only its youngest `maxDots`.
QString plotMeta(int fixes, int maxDots);
// The selection as the dashboard shows it: none when the console's cell is not in the view.
std::optional<int> shownCell(const LightningView& view, std::optional<int> selectedCell);

class _Divider : public QWidget {
 public:
  explicit _Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class NoHomeState : public QWidget {
 public:
  explicit NoHomeState(std::function<void()> onAdd, QWidget* parent = nullptr);
  QWidget* button() const { return _button; }

 private:
  QWidget* _button;
};

class _BandTile : public QWidget {
 public:
  explicit _BandTile(QWidget* parent = nullptr);
  void set(const LightningRing& ring, const LightningView& view);
  bool highlighted() const { return _on; }
  const LightningRing& ring() const { return _ring; }
  // The count as shown: "12", or "12+" where the cap cut the window.
  const QString& countText() const { return _count; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LightningRing _ring;
  QString _count;
  bool _on = false;
};

// The wide toolbar: title and subline (shrinking first), site, window, radius, chip, live.
class _LightningToolbar : public QWidget {
 public:
  static constexpr int kHeight = 54;
  explicit _LightningToolbar(LightningConsole* console, QWidget* parent = nullptr);
  void refresh(const LightningView& view, std::optional<int> cell);
  OvLineText* sublineText() const { return _subline; }
  SitePickerButton* site() const { return _site; }
  WindowPicker* window() const { return _window; }
  RadiusPicker* radius() const { return _radius; }
  CellFilterChip* chip() const { return _chip; }
  LivePill* live() const { return _live; }
  QWidget* titleColumn() const { return _titleColumn; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place();
  LightningConsole* _console;
  QWidget* _titleColumn;
  OvLineText* _subline;
  QList<QWidget*> _dividers;
  QWidget* _windowLabel;
  QWidget* _radiusLabel;
  SitePickerButton* _site;
  WindowPicker* _window;
  RadiusPicker* _radius;
  CellFilterChip* _chip;
  LivePill* _live;
};

class LightningDesktopLayout : public QWidget {
 public:
  LightningDesktopLayout(LightningConsole* console, RadarConsole* radar,
                         std::function<void()> addPlace, QWidget* parent = nullptr);
  void refresh(const LightningView& view);
  NoHomeState* noHome() const { return _noHome; }
  _LightningToolbar* toolbar() const { return _toolbar; }
  QScrollArea* sheet() const { return _sheet; }
  AlarmBanner* banner() const { return _banner; }
  LightningPanel* plotPanel() const { return _plotPanel; }
  ProximityPlot* plot() const { return _plot; }
  QLabel* caption() const { return _caption; }
  QWidget* rightColumn() const { return _right; }
  FlashRateChart* rate() const { return _rate; }
  EnergyHistogram* energy() const { return _energy; }
  FeedStatus* feed() const { return _feed; }
  CellTable* cells() const { return _cells; }

 private:
  LightningConsole* _console;
  NoHomeState* _noHome;
  QWidget* _dash;
  _LightningToolbar* _toolbar;
  QScrollArea* _sheet;
  AlarmBanner* _banner;
  LightningPanel* _plotPanel;
  ProximityPlot* _plot;
  QLabel* _caption;
  QWidget* _right;
  FlashRateChart* _rate;
  EnergyHistogram* _energy;
  FeedStatus* _feed;
  CellTable* _cells;
};

class LightningPhoneLayout : public QWidget {
 public:
  LightningPhoneLayout(LightningConsole* console, std::function<void()> openMenu,
                       std::function<void()> addPlace, QWidget* parent = nullptr);
  void refresh(const LightningView& view);
  OvLineText* sublineText() const { return _subline; }
  LivePill* live() const { return _live; }
  SiteBar* siteBar() const { return _siteBar; }
  WindowPicker* window() const { return _window; }
  QWidget* menuButton() const { return _menu; }
  NoHomeState* noHome() const { return _noHome; }
  QScrollArea* sheet() const { return _sheet; }
  AlarmBanner* banner() const { return _banner; }
  RadiusPicker* radius() const { return _radius; }
  ProximityPlot* plot() const { return _plot; }
  QList<_BandTile*> bands() const { return _bands; }
  QString nearestDistance() const;
  QString nearestLine() const;
  FlashRateChart* rate() const { return _rate; }
  CellCards* cells() const { return _cells; }
  EnergyHistogram* energy() const { return _energy; }
  FeedStatus* feed() const { return _feed; }

 private:
  LightningConsole* _console;
  QWidget* _menu;
  OvLineText* _subline;
  LivePill* _live;
  SiteBar* _siteBar;
  WindowPicker* _window;
  NoHomeState* _noHome;
  QScrollArea* _sheet;
  AlarmBanner* _banner;
  RadiusPicker* _radius;
  QLabel* _nearValue;
  QLabel* _nearLine;
  QLabel* _rateValue;
  ProximityPlot* _plot;
  QList<_BandTile*> _bands;
  FlashRateChart* _rate;
  CellCards* _cells;
  EnergyHistogram* _energy;
  FeedStatus* _feed;
};

class LightningScreen : public OvScreen {
  Q_OBJECT
 public:
  LightningScreen(LightningConsole* lightning, RadarConsole* radar, SavedLocations* locations,
                  int warningCount, QWidget* parent = nullptr);
  ~LightningScreen() override;

  void setWarningCount(int count) override;
  // Takes one view of the console and hands it to the layout in place.
  void refresh();
  bool wide() const;
  LightningDesktopLayout* desktop() const;
  LightningPhoneLayout* phone() const;
  OvNavScaffold* scaffold() const { return _scaffold; }
  // How many views the screen took (one per coalesced notification).
  int views() const { return _views; }
  bool started() const { return _started; }

  QPointer<LightningConsole> const lightning;
  RadarConsole* const radar;
  SavedLocations* const locations;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void _addLocation(QWidget* context);
  QCoro::Task<void> _watchPlace(QWidget* context);
  // Once a place picked in "Watch a place" is watched: the focus on the place picker.
  void _landOnPicker();
  OvNavScaffold* _scaffold;
  std::optional<bool> _pickerFocus;  // pending, with its ring (a key picked the place)
  std::unique_ptr<OvAfterFrameOnce> _refreshOnce;
  bool _started = false;
  int _views = 0;
};
