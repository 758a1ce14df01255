#pragma once
// The layer bar under the radar map: a strip of round buttons (the alert polygons, the radar
// source, playback and every offered layer) that scrolls sideways, and "All layers", which
// counts the layers that are on but scrolled out of view. Before "All layers" stands the
// spotter report button while the spotter hub offers it. The loop controls stand above it
// while they are shown.

#include <QPointer>
#include <QWidget>
#include <array>
#include <map>
#include <optional>

#include "core/after_frame.h"

class BarButton;
class OvSpotterSession;
class QHBoxLayout;
class QScrollArea;
class RadarConsole;
class RadarTransport;
class SpotterReportButton;

class LayerBar : public QWidget {
  Q_OBJECT
 public:
  LayerBar(RadarConsole* console, bool compact, QWidget* parent = nullptr);

  // Reads the console again now (normally once per turn after a notification).
  void refresh();
  // Counts the layers on but out of view; rebuilds only when the count changed.
  void _measure();
  // Opens the layers dialog at `key`, or at the layer selected last.
  void _open(std::optional<QString> key);

  bool compact() const { return _compact; }
  int hiddenCount() const { return _hidden; }
  QScrollArea* strip() const { return _strip; }
  // The layer's button, or null for a key without one.
  BarButton* button(const QString& key) const;
  BarButton* radarButton() const { return _radar; }
  BarButton* playbackButton() const { return _playback; }
  BarButton* allLayersButton() const { return _all; }
  // Holds the spotter report button while it is offered.
  QWidget* spotterSlot() const { return _spotterSlot; }
  SpotterReportButton* spotterButton() const;
  RadarTransport* transport() const { return _transport; }
  // The strip's fade stops for its current width: 0, left, right, 1.
  std::array<double, 4> fadeStops() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // Follows the spotter hub above the bar: builds or drops the report button as it offers.
  void _followSpotter();
  void _offerSpotter();
  void _fade();
  QColor _ground() const;

  QPointer<RadarConsole> _console;
  const bool _compact;
  RadarTransport* _transport = nullptr;
  QWidget* _body;
  QScrollArea* _strip;
  QWidget* _row;
  std::array<QWidget*, 2> _edges{};
  BarButton* _radar;
  BarButton* _playback;
  std::map<QString, BarButton*> _buttons;
  QWidget* _fixed;
  QWidget* _spotterSlot;
  QPointer<SpotterReportButton> _spotter;
  QPointer<OvSpotterSession> _hub;
  QMetaObject::Connection _hubListener;
  BarButton* _all;
  int _hidden = 0;
  int _counted = 0;  // measures run (tests, benchmarks)
  OvAfterFrameOnce _refreshOnce;

 public:
  int measures() const { return _counted; }
};
