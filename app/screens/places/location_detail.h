#pragma once
// Everything about one saved place: a small fixed map of it with its alert radius, the
// alerts in effect, the current conditions, its alert level, the radius buttons, its
// coordinates and kind, and the actions. The detail syncs in place; the map is made again
// only for another place.

#include <QMargins>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/saved_location.h"
#include "models/weather.h"
#include "theme/basemap.h"

namespace mapkit {
class CircleLayer;
class MapView;
class PolylineLayer;
class VectorTileLayer;
}  // namespace mapkit
class LocationsConsole;
class OvHttpTileFetcher;
class OvLineText;
class PlaceAlertCard;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsConsole;

// "8 mi · 12.9 km".
QString _radiusText(int miles);
// Station label, distance in miles and the observation's age at `now`, joined by " · ";
// empty without a station.
QString _stationLine(const OvConditions& conditions, OvInstant now);

// The coordinates over the map: a glowing dot and "35.2226, -97.4395".
class _CoordsChip : public QWidget {
  Q_OBJECT
 public:
  explicit _CoordsChip(QWidget* parent = nullptr);
  void setPosition(LatLng position);
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
};

class LocationMapPreview : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBasemapMaxZoom = 13;

  LocationMapPreview(const SavedLocation& place, int height, QWidget* parent = nullptr);
  ~LocationMapPreview() override;

  // Same place id: a new radius re-frames the map; the layers follow.
  void setPlace(const SavedLocation& place);
  const SavedLocation& place() const { return _place; }
  mapkit::MapView* map() const { return _map; }
  _CoordsChip* chip() const { return _chip; }
  // The map's layer keys, bottom first.
  QStringList layerKeys() const;
  double zoom() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent*) override;

 private:
  void _frame();
  void _sync();
  bool _mappable() const;

  SavedLocation _place;
  mapkit::MapView* _map;
  _CoordsChip* _chip;
  std::shared_ptr<OvHttpTileFetcher> _fetcher;
  std::optional<BasemapSource> _providers;
  BasemapTheme _theme;
  BasemapThemeFollower _themes{this, [this] { _sync(); }};
  std::shared_ptr<mapkit::VectorTileLayer> _basemap;
};

class LocationDetail : public QWidget {
  Q_OBJECT
 public:
  LocationDetail(LocationsConsole* console, const SavedLocation& place, SettingsConsole* settings,
                 std::function<void(const SavedLocation&)> onShowOnMap,
                 std::function<void()> onRemoved, QMargins margins, int mapHeight,
                 QWidget* parent = nullptr);

  // Reads the console again; another place id makes a fresh map.
  void sync(const SavedLocation& place);

  const SavedLocation& place() const { return _place; }
  LocationMapPreview* preview() const { return _preview; }
  PlaceAlertCard* alertCard() const { return _alertCard; }
  QScrollArea* scroller() const { return _scroll; }
  QString nameText() const;
  QString primaryText() const;
  QWidget* primaryButton() const { return _primary; }
  // The note over the alerts, when there is one, and each "<event> in effect".
  QStringList alertTexts() const;
  // Empty when no conditions are shown.
  QString temperatureText() const;
  QString stationText() const;
  QString radiusText() const;
  // The selected radius button's miles; none when the stored radius is another.
  std::optional<int> selectedRadius() const;
  QList<QWidget*> radiusButtons() const;
  QString coordinatesText() const;
  QString kindText() const;
  QWidget* showOnMapButton() const { return _showOnMap; }
  QWidget* removeButton() const { return _remove; }
  QString removeText() const;

 private:
  void _syncAlerts();
  void _syncConditions();

  LocationsConsole* _console;
  SavedLocation _place;
  QPointer<SettingsConsole> _settings;
  std::function<void(const SavedLocation&)> _onShowOnMap;
  std::function<void()> _onRemoved;
  int _mapHeight;
  QScrollArea* _scroll;
  QVBoxLayout* _column;
  LocationMapPreview* _preview;
  OvLineText* _name;
  OvLineText* _subtitle;
  QWidget* _primary;
  QWidget* _alerts;
  QWidget* _conditions;
  // What the alert and conditions sections last showed; a sync that would show the same
  // leaves them be.
  QStringList _alertsKey;
  QStringList _conditionsKey;
  PlaceAlertCard* _alertCard = nullptr;
  QLabel* _radiusFigure;
  QList<QWidget*> _radiusButtons;
  QLabel* _coords;
  QLabel* _kind;
  QWidget* _showOnMap;
  QWidget* _remove;
};
