#pragma once
// The wizard step on which the spotter places the event (and, in a relay, the relayed
// spotter): the map's centre under a fixed crosshair is the point, written into the wizard
// each time the map comes to rest. Around the map: the instruction, zoom buttons, the way
// back to the own position, a card naming the point and the GPS fix, and in a relay a bar
// with a place search and the switch between the two points.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "core/geodesy.h"
#include "mapkit/map_controller.h"
#include "screens/spotter/report_kit.h"
#include "theme/basemap.h"

namespace mapkit {
class MapView;
class MarkerLayer;
class PolylineLayer;
class VectorTileLayer;
}  // namespace mapkit
class LocationSearch;
class OvApi;
class OvHttpTileFetcher;
class OvReportWizard;
class QLabel;
class QScrollArea;
class ReportChip;
class ReportCoordinateEntry;

// The fixed crosshair over the map's centre, in watch ink on a halo of the well colour.
class _Crosshair : public QWidget {
 public:
  static constexpr int kSize = 56;
  explicit _Crosshair(QWidget* parent = nullptr);
  QColor ink() const { return _ink; }
  void setInk(const QColor& ink);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _ink;
};

// The instruction along the top of the map.
class _Pill : public QWidget {
 public:
  explicit _Pill(QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _restyle();
  QLabel* _label;
};

// A square map button with an icon-font glyph; its label is its tooltip.
class _Fab : public _ReportTappable {
 public:
  static constexpr int kSize = 48;
  _Fab(char32_t glyph, const QString& label, std::function<void()> action,
       QWidget* parent = nullptr);
  QString label() const { return toolTip(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 12}; }

 private:
  char32_t _glyph;
};

// What the place card's status row says.
struct WhereStatus {
  enum class Dot { none, muted, amber, green };
  Dot dot = Dot::none;
  QString text;
  bool retry = false;
};
WhereStatus ovWhereStatus(const OvReportWizard& wizard);
// The instruction over the map.
QString ovWhereInstruction(const OvReportWizard& wizard, bool userMoved);
// Whether the hail card offers "It fell here, where I am".
bool ovWhereOffersFix(const OvReportWizard& wizard);

// The card naming the point being placed, its coordinates and the state of the fix.
class _PlaceCard : public QWidget {
 public:
  _PlaceCard(std::function<void()> onRetry, std::function<void()> onHere,
             QWidget* parent = nullptr);
  void set(const OvReportWizard& wizard);
  QString title() const;
  QString tag() const;
  QString coordinates() const;
  QString status() const;
  WhereStatus::Dot dot() const { return _status.dot; }
  QWidget* retry() const;    // null when not offered
  QWidget* hereButton() const;  // null when not offered
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _restyle();
  void _styleTag();
  QLabel* _title;
  QLabel* _tag;
  QLabel* _coords;
  QWidget* _dotView;
  QLabel* _statusText;
  ReportLinkButton* _retry;
  ReportOutlineButton* _here;
  WhereStatus _status;
};

// The relay bar: the place search and the switch of the point being placed.
class _RelayBar : public QWidget {
 public:
  _RelayBar(LocationSearch* search, std::function<void(int)> onPlace, QWidget* parent = nullptr);
  void set(const OvReportWizard& wizard, bool compact);
  LocationSearch* search() const { return _search; }
  // Null while the switch is not offered.
  QWidget* placingSwitch() const;
  ReportChip* eventPart() const { return _event; }
  ReportChip* spotterPart() const { return _spotter; }
  bool empty() const;
  bool compact() const { return _compact; }
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _layout();
  LocationSearch* _search;
  QWidget* _switch;
  ReportChip* _event;
  ReportChip* _spotter;
  bool _compact = false;
};

class WhereStep : public QWidget {
 public:
  static constexpr double kMinZoom = 3;
  static constexpr double kMaxZoom = 19;
  static constexpr double kUsLatitude = 39.5;
  static constexpr double kUsLongitude = -98.35;

  // `api`: the relay's backend client, none in an own report. `clock` runs the place search.
  WhereStep(OvReportWizard* wizard, OvApi* api, bool wide, OvClock& clock = OvClock::system(),
            QWidget* parent = nullptr);
  ~WhereStep() override;

  mapkit::MapView* map() const { return _view; }
  mapkit::MapController* controller() const { return _controller; }
  bool mapReady() const { return _mapReady; }
  bool userMoved() const { return _userMoved; }
  const std::optional<LatLng>& liveCentre() const { return _live; }
  bool compact() const { return _compact; }

  _Crosshair* crosshair() const { return _crosshair; }
  _Pill* pill() const { return _pill; }
  _Fab* zoomInButton() const { return _zoomIn; }
  _Fab* zoomOutButton() const { return _zoomOut; }
  _Fab* myLocationButton() const { return _toMe; }  // null in a relay
  _PlaceCard* card() const { return _card; }
  QWidget* cardArea() const;
  _RelayBar* relayBar() const { return _bar; }  // null in an own report
  ReportCoordinateEntry* coordinates() const { return _coords; }  // null unless shown
  mapkit::PolylineLayer* lineLayer() const;
  mapkit::MarkerLayer* markLayer() const;
  bool basemapShown() const { return bool(_basemap); }

  // Everything the wizard's state decides, now (also run on every wizard change).
  void refresh();

  // Actions of the step's controls (public for tests and the bench).
  void _zoom(int delta);
  QCoro::Task<void> _toMyLocation();
  void _toFix();
  void _typed(LatLng point);
  void _place(int which);

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  bool event(QEvent* e) override;

 private:
  void _onWizard();
  void _onCamera(const mapkit::CameraEvent& event);
  void _follow();
  void _setLive(std::optional<LatLng> centre);
  void _commit();
  void _moveTo(LatLng point, double zoom);
  void _marks();
  void _syncBasemap();
  void _layout();
  void _layoutMap(int w, int h);
  bool _shown() const { return isVisible(); }

  QPointer<OvReportWizard> _wizard;
  OvApi* _api;
  const bool _wide;
  OvClock& _clock;
  mapkit::MapController* _controller;
  QWidget* _mapArea;
  mapkit::MapView* _view;
  _Crosshair* _crosshair;
  _Pill* _pill;
  _Fab* _zoomIn;
  _Fab* _zoomOut;
  _Fab* _toMe = nullptr;
  QScrollArea* _cardScroll;
  _PlaceCard* _card;
  _RelayBar* _bar = nullptr;
  ReportCoordinateEntry* _coords = nullptr;
  std::shared_ptr<OvHttpTileFetcher> _fetcher;
  std::optional<BasemapSource> _providers;
  BasemapThemeFollower _themes{this, [this] { _syncBasemap(); }};
  std::shared_ptr<mapkit::VectorTileLayer> _basemap;
  std::shared_ptr<mapkit::PolylineLayer> _line;
  std::shared_ptr<mapkit::MarkerLayer> _markLayer;
  size_t _marksDrawn = 0;

  bool _mapReady = false;
  bool _userMoved = false;
  bool _keepPoint = false;
  bool _compact = false;
  int _laying = 0;  // inside a layout pass: camera changes wait for its end
  std::optional<LatLng> _live;
  QMetaObject::Connection _listening;
};
