#pragma once
// A small, fixed map of the shown place: the basemap, the live national reflectivity mosaic
// while radar is shown, a dashed ring at the place's alert radius and a dot at the place,
// framed so the whole ring fits. It takes no gesture; the full radar map is one tap away.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "models/saved_location.h"
#include "theme/basemap.h"
#include "widgets/focus_ring.h"

namespace mapkit {
class CircleLayer;
class MapView;
class PolylineLayer;
class VectorTileLayer;
}  // namespace mapkit
class OvHttpTileFetcher;
class OvLineText;
class _Chip;
class _Legend;

class HomeRadarPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kTick{30};
  static constexpr int kBasemapMaxZoom = 13;

  // The timer runs on `clock`; the radar scan is that of `clock`'s now.
  explicit HomeRadarPanel(OvClock& clock, QWidget* parent = nullptr);
  ~HomeRadarPanel() override;

  // What the panel shows; a toggle of none shows no "Echo" chip. A call that changes
  // nothing keeps every layer as it is. The label names the product drawn, the mosaic,
  // whatever product the radar map shows.
  void set(const SavedLocation& place, int radiusMi, bool radarShown, std::function<void()> onOpen,
           std::function<void()> onToggle);

  mapkit::MapView* map() const { return _map; }
  bool radarShown() const { return _radarShown; }
  // The scan the radar layer asks for; none while radar is hidden.
  std::optional<qint64> scan() const { return _scan; }
  QString labelText() const;
  // The "Echo" chip (null without a toggle) and the "Full radar" chip.
  QWidget* echoChip() const;
  QWidget* fullRadarChip() const;
  QWidget* legend() const;
  // The map's layer keys, bottom first.
  QStringList layerKeys() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void _sync();
  void _frame();
  void _place();

  OvClock& _clock;
  mapkit::MapView* _map;
  std::shared_ptr<OvHttpTileFetcher> _fetcher;
  BasemapSource _providers;
  BasemapTheme _theme;
  BasemapThemeFollower _themes{this, [this] { _sync(); }};
  OvTimer* _timer = nullptr;

  std::optional<SavedLocation> _location;
  int _radiusMi = 8;
  bool _radarShown = false;
  std::optional<qint64> _scan;
  std::function<void()> _onOpen;
  std::function<void()> _onToggle;

  // What the layers were last built from: a sync that finds the same leaves them alone.
  struct Built {
    LatLng position{0, 0};
    int radiusMi = 0;
    std::optional<qint64> scan;
    BasemapTheme theme;
    friend bool operator==(const Built&, const Built&) = default;
  };
  std::optional<Built> _built;
  std::shared_ptr<mapkit::VectorTileLayer> _basemap;
  std::shared_ptr<mapkit::PolylineLayer> _ringLayer;
  std::shared_ptr<mapkit::CircleLayer> _dot;

  OvLineText* _label;
  QWidget* _chips;
  _Chip* _echo;
  _Chip* _full;
  _Legend* _legend;
};

// A pill 28 tall: an icon of 12 and a text; accented when on or emphasised.
class _Chip : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28;
  _Chip(char32_t icon, const QString& text, bool emphasis, QWidget* parent = nullptr);
  void setOn(bool on);
  bool on() const { return _on; }
  void setAction(std::function<void()> action) { _action = std::move(action); }
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), kHeight / 2.0}; }

 private:
  char32_t _icon;
  QString _text;
  bool _emphasis;
  bool _on = false;
  bool _hover = false;
  std::function<void()> _action;
};

// Nine swatches of 15 to 60 dBZ and "15·60 dBZ · 8 mi"; the map's attribution on hover.
class _Legend : public QWidget {
  Q_OBJECT
 public:
  explicit _Legend(QWidget* parent = nullptr);
  void setRadius(int radiusMi);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int _radiusMi = 8;
};
