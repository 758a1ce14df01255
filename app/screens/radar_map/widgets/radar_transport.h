#pragma once
// RadarTransport: the radar loop's control strip under the map (play or pause, the frame
// slider, the frame clock and a loading or span line), rebuilt whenever the console notifies.

#include <QWidget>

#include "core/after_frame.h"
#include "widgets/focus_controls.h"

class QLabel;
class QSlider;
class QToolButton;
class RadarConsole;

class RadarTransport : public QWidget {
  Q_OBJECT
 public:
  static constexpr char32_t kPlayGlyph = 58320;
  static constexpr char32_t kPauseGlyph = 58270;

  RadarTransport(RadarConsole* console, bool compact, QWidget* parent = nullptr);

  // Reads the loop again now (normally once per turn after a notification).
  void refresh();

  QToolButton* playButton() const { return _play; }
  QSlider* slider() const { return _slider; }
  QString clockText() const;
  QString spanText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _style();

  RadarConsole* _console;
  const bool _compact;
  OvFocusToolButton* _play;
  OvFocusSlider* _slider;
  QLabel* _clock;
  QLabel* _span;
  bool _playing = false;
  bool _now = true;
  bool _refreshing = false;
  OvAfterFrameOnce _refreshOnce;
};
