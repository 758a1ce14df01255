#pragma once
// The home screen: one saved place's conditions, coming hours and days, alerts, radar at its
// alert radius and the lightning near it. It starts the home, conditions and lightning
// consoles when first shown and stops them when it goes; it syncs once per turn in which any
// of them (or the radar console) notified, laid out wide (rail, header, two columns, place
// menu) from 900 logical pixels, else narrow (header, one list, place sheet, drawer).

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "models/alert.h"
#include "models/saved_location.h"
#include "widgets/screen.h"

class AlertBanner;
class ConditionsBlock;
class ConditionsConsole;
class DailyList;
class HomeConsole;
class HomeLightningPanel;
class HomeRadarPanel;
class HourlyStrip;
class LightningConsole;
class MakeHomeRow;
class MetricsGrid;
class OvAfterFrameOnce;
class OvLineText;
class OvNavScaffold;
class PlaceButton;
class PlaceRow;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RadarConsole;

// "Updated just now", "Updated 5 min ago", "Updated 2 h ago"; "Loading…" or "Not reached"
// before any weather.
QString _freshness(std::optional<std::chrono::microseconds> age, bool failed);
// The display name, " · " and the freshness in lower case ("not reached yet" for a failure).
QString _subtitle(const SavedLocation& place, std::optional<std::chrono::microseconds> age,
                  bool failed);

// What both layouts may do.
struct HomeActions {
  std::function<void()> openRadar;
  std::function<void()> openLightning;
  std::function<void(const OvAlert&)> openAlert;
  std::function<void()> addPlace;
  std::function<void()> openDrawer;
};

// The consoles both layouts read.
struct HomeSources {
  HomeConsole* home = nullptr;
  ConditionsConsole* conditions = nullptr;
  LightningConsole* lightning = nullptr;
  RadarConsole* radar = nullptr;
};

// The saved places in the user's order, as the menu and the sheet list them.
class _PlaceList : public QWidget {
  Q_OBJECT
 public:
  // `large`: the narrow sheet's rows. `chosen` runs after a place was shown.
  _PlaceList(HomeSources sources, bool large, std::function<void()> chosen,
             QWidget* parent = nullptr);
  void sync();
  void setChosen(std::function<void()> chosen) { _chosen = std::move(chosen); }
  QList<PlaceRow*> rows() const;
  // The row of the place shown now.
  PlaceRow* shownRow() const;
  MakeHomeRow* makeHome() const { return _makeHome; }

 private:
  void _add(QWidget* row);
  HomeSources _sources;
  bool _large;
  std::function<void()> _chosen;
  QVBoxLayout* _rows;
  MakeHomeRow* _makeHome = nullptr;
  QString _builtFrom;
};

class HomeDesktopLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 54;
  static constexpr int kLeftWidth = 440;
  HomeDesktopLayout(HomeSources sources, HomeActions actions, QWidget* parent = nullptr);
  void sync();

  bool menuOpen() const { return _menuOpen; }
  void setMenuOpen(bool open);
  QWidget* empty() const { return _empty; }
  QWidget* emptyButton() const { return _emptyButton; }
  QWidget* header() const { return _header; }
  QWidget* body() const { return _body; }
  QScrollArea* leftColumn() const { return _left; }
  QWidget* rightColumn() const { return _right; }
  PlaceButton* placeButton() const { return _placeButton; }
  QString freshness() const;
  QWidget* refreshButton() const { return _refresh; }
  AlertBanner* banner() const { return _banner; }
  HomeRadarPanel* radarPanel() const { return _radarPanel; }
  HomeLightningPanel* lightningPanel() const { return _lightning; }
  ConditionsBlock* conditionsBlock() const { return _conditionsBlock; }
  HourlyStrip* hourly() const { return _hourly; }
  DailyList* daily() const { return _daily; }
  MetricsGrid* metrics() const { return _metrics; }
  // The menu card (null while the menu is closed) and its list.
  QWidget* menuCard() const;
  _PlaceList* menuList() const { return _menuList; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void _placeMenu();

  HomeSources _s;
  HomeActions _a;
  bool _menuOpen = false;
  QWidget* _empty;
  QWidget* _emptyButton;
  QWidget* _main;
  QWidget* _header;
  PlaceButton* _placeButton;
  OvLineText* _displayName;
  OvLineText* _fresh;
  QWidget* _refresh;
  QWidget* _body;
  QScrollArea* _left;
  QWidget* _right;
  ConditionsBlock* _conditionsBlock;
  MetricsGrid* _metrics;
  HourlyStrip* _hourly;
  DailyList* _daily;
  AlertBanner* _banner;
  HomeRadarPanel* _radarPanel;
  HomeLightningPanel* _lightning;
  QWidget* _menuLayer;
  QWidget* _menuCard;
  _PlaceList* _menuList;
};

class HomePhoneLayout : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRadarHeight = 230;
  HomePhoneLayout(HomeSources sources, HomeActions actions, QWidget* parent = nullptr);
  void sync();

  QWidget* empty() const { return _empty; }
  QWidget* emptyButton() const { return _emptyButton; }
  QWidget* header() const { return _header; }
  QWidget* menuButton() const { return _menuButton; }
  QWidget* placeTitle() const { return _titleTap; }
  QString title() const;
  QString subtitle() const;
  QScrollArea* list() const { return _list; }
  AlertBanner* banner() const { return _banner; }
  HomeRadarPanel* radarPanel() const { return _radarPanel; }
  QWidget* radarCard() const { return _radarCard; }
  QWidget* openRadarRow() const { return _openRadarRow; }
  HomeLightningPanel* lightningPanel() const { return _lightning; }
  HourlyStrip* hourly() const { return _hourly; }
  DailyList* daily() const { return _daily; }
  MetricsGrid* metrics() const { return _metrics; }
  // Opens the place sheet; its list, while open.
  void openSheet();
  _PlaceList* sheet() const { return _sheet; }

 private:
  HomeSources _s;
  HomeActions _a;
  QWidget* _empty;
  QWidget* _emptyButton;
  QWidget* _main;
  QWidget* _header;
  QWidget* _menuButton;
  QWidget* _refresh = nullptr;
  QLabel* _placeIcon;
  QWidget* _titleTap;
  OvLineText* _title;
  OvLineText* _subtitle;
  QScrollArea* _list;
  ConditionsBlock* _conditionsBlock;
  AlertBanner* _banner;
  HourlyStrip* _hourly;
  QWidget* _radarCard;
  HomeRadarPanel* _radarPanel;
  QWidget* _openRadarRow;
  OvLineText* _ringText;
  HomeLightningPanel* _lightning;
  DailyList* _daily;
  MetricsGrid* _metrics;
  QPointer<_PlaceList> _sheet;
};

class HomeScreen : public OvScreen {
  Q_OBJECT
 public:
  HomeScreen(HomeConsole* home, ConditionsConsole* conditions, LightningConsole* lightning,
             RadarConsole* radar, std::function<void(const OvAlert&)> openAlert, int warningCount,
             QWidget* parent = nullptr);
  ~HomeScreen() override;

  void setWarningCount(int count) override;
  int warningCount() const { return _warningCount; }
  // Reads the consoles into the layout in place.
  void sync();
  bool wide() const;
  HomeDesktopLayout* desktop() const;
  HomePhoneLayout* phone() const;
  OvNavScaffold* scaffold() const { return _scaffold; }
  // How many syncs ran (one per turn with notifications).
  int syncs() const { return _syncs; }
  bool started() const { return _started; }

  QPointer<HomeConsole> const home;
  QPointer<ConditionsConsole> const conditions;
  QPointer<LightningConsole> const lightning;
  QPointer<RadarConsole> const radar;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void _openRadar();
  void _addLocation();
  HomeActions _actions();

  std::function<void(const OvAlert&)> _openAlert;
  OvNavScaffold* _scaffold;
  std::unique_ptr<OvAfterFrameOnce> _syncOnce;
  int _warningCount;
  bool _started = false;
  int _syncs = 0;
};
