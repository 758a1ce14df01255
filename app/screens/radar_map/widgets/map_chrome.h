#pragma once
// The small views floating on the radar map or sitting in its bars: the corner group (legend
// keys, the sources button, the zoom buttons), the sources panel with its UTC clock, the
// national count chip and the narrow bar's account button. Each reads the radar console and
// refreshes itself when it notifies.

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "widgets/tap_box.h"

namespace mapkit {
class MapController;
}
class OvClock;
class OvTimer;
class QLabel;
class QVBoxLayout;
class RadarConsole;

// One row of the legend panel: a layer key of the catalogue, or "radar".
struct MapKey {
  QString key;
  QString title;
  std::vector<QColor> swatches;
  friend bool operator==(const MapKey&, const MapKey&) = default;
};

// The keys of the layers now drawn, in the legend's fixed order.
std::vector<MapKey> drawnKeys(const RadarConsole& console);

// A legend row: swatch and title; a tap opens the layers dialog at its layer.
class _MapKeyRow : public OvTapBox {
 public:
  _MapKeyRow(MapKey key, std::function<void()> onTap, QWidget* parent = nullptr);
  const MapKey& key() const { return _key; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }

 private:
  MapKey _key;
};

// The legend panel: one row per drawn key, nothing at all when no layer is drawn.
class MapKeys : public QWidget {
 public:
  MapKeys(RadarConsole* console, int maxWidth, QWidget* parent = nullptr);
  void refresh();
  void setMaxWidth(int width);
  const std::vector<MapKey>& keys() const { return _keys; }
  std::vector<_MapKeyRow*> rows() const { return _rows; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<RadarConsole> _console;
  int _maxWidth;
  QVBoxLayout* _column;
  std::vector<MapKey> _keys;
  std::vector<_MapKeyRow*> _rows;
  bool _built = false;
};

// The round sources button; expanded while the credits are shown.
class InfoButton : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr char32_t kGlyph = 58344;
  static inline const QString kLabel = QStringLiteral("Sources and feed clock");
  explicit InfoButton(RadarConsole* console, QWidget* parent = nullptr);
  void refresh();
  bool expanded() const { return _expanded; }
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }

 private:
  QPointer<RadarConsole> _console;
  bool _expanded = false;
};

// The sources panel with the feed clock in UTC, ticking once a second while it stands.
class CreditsPanel : public QWidget {
 public:
  static inline const QString kSources = QStringLiteral(
      "NWS CAP feed \u00b7 GOES-19 GLM \u00b7 Stations: NOAA/AWC METAR, CWOP volunteers and NOAA "
      "NDBC buoys \u00b7 Outlooks NOAA/NWS SPC \u00b7 Radar mosaic \u00a9 Iowa Environmental "
      "Mesonet / NWS \u00b7 Basemap \u00a9 OpenStreetMap contributors, \u00a9 Protomaps");
  CreditsPanel(int maxWidth, OvClock& clock, QWidget* parent = nullptr);
  explicit CreditsPanel(int maxWidth, QWidget* parent = nullptr);
  // "07:05:09Z".
  static QString _clock(const QDateTime& utc);
  // The first line as read now.
  QString clockLine() const;
  bool ticking() const;
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void _tick();
  OvClock& _clockSource;
  int _maxWidth;
  OvTimer* _timer = nullptr;
  QLabel* _line;
  QLabel* _sources;
};

// A transparent square of the zoom column with its glyph.
class _ZoomButton : public OvTapBox {
 public:
  _ZoomButton(char32_t icon, const QString& label, std::function<void()> onTap,
              std::optional<double> size, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Rounded as the box's corners inside its border.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 7}; }

 private:
  char32_t _icon;
  std::optional<double> _size;
};

class MapZoomButtons : public QWidget {
 public:
  static constexpr char32_t kPlusGlyph = 58324;
  static constexpr char32_t kMinusGlyph = 58154;
  static constexpr double kMinZoom = 2;
  static constexpr double kMaxZoom = 19;
  MapZoomButtons(mapkit::MapController* controller, std::optional<double> size,
                 QWidget* parent = nullptr);
  // Zooms by `step` about the current centre, held to 2 … 19; not animated.
  void _by(int step);
  _ZoomButton* zoomIn() const { return _in; }
  _ZoomButton* zoomOut() const { return _out; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<mapkit::MapController> _controller;
  _ZoomButton* _in;
  _ZoomButton* _out;
};

// The column at the map's lower left: legend keys (or, where the layout keeps the credits
// here, the credits in their place), the sources button and the zoom buttons.
class MapCorner : public QWidget {
 public:
  // `creditsWidth` 0: the layout shows the credits elsewhere.
  MapCorner(RadarConsole* console, mapkit::MapController* controller,
            std::optional<double> buttonSize, int keysWidth, int creditsWidth = 0,
            QWidget* parent = nullptr);
  void refresh();
  // The narrow layout gives the keys a share of its width.
  void setKeysWidth(int width);
  // The clock the credits read (the system's unless told).
  void setCreditsClock(OvClock& clock) { _clock = &clock; }
  MapKeys* keys() const { return _keys; }
  InfoButton* infoButton() const { return _info; }
  MapZoomButtons* zoomButtons() const { return _zoom; }
  CreditsPanel* credits() const { return _credits; }
  // The panels' shadow: a sibling under the corner that takes no input.
  QWidget* shadow() const { return _shadow; }
  QSize sizeHint() const override;
  ~MapCorner() override;

 protected:
  bool event(QEvent* e) override;

 private:
  void _followShadow();
  QPointer<QWidget> _shadow;
  bool _following = false;
  QPointer<RadarConsole> _console;
  OvClock* _clock = nullptr;
  int _creditsWidth;
  QVBoxLayout* _column;
  MapKeys* _keys;
  QWidget* _keysGap;
  QPointer<CreditsPanel> _credits;
  QWidget* _creditsGap;
  InfoButton* _info;
  MapZoomButtons* _zoom;
};

// The national count of active alerts in the header ("12,408 active alerts") or the narrow
// top bar ("12,408 active"), with an amber dot while the map's alert feed is stale.
class ActiveCountChip : public QWidget {
 public:
  static constexpr QRgb kStaleAmber = 0xFFE79C3C;
  ActiveCountChip(RadarConsole* console, bool wide, QWidget* parent = nullptr);
  // Digits grouped by three with commas: 1234 → "1,234".
  static QString _count(long long n);
  void refresh();
  QString text() const { return _text; }
  bool stale() const { return _stale; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<RadarConsole> _console;
  bool _wide;
  QString _text;
  bool _stale = false;
};

// The narrow top bar's round account button.
class AccountButton : public OvFocusButton {
 public:
  static constexpr char32_t kGlyph = 58562;
  explicit AccountButton(RadarConsole* console, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }

 private:
  QPointer<RadarConsole> _console;
};
