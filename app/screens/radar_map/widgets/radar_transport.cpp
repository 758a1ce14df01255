/*
 * Builds the radar loop's control strip and keeps it matched to the loop state held by the
 * console. A click on play or a move of the slider first engages the loop, then toggles or seeks
 * it; the widgets themselves hold no loop state. Console notifications go through _refreshOnce to
 * refresh(), which reads one status snapshot and writes it to the slider, clock, span line and
 * button. _style() redraws what depends on colours, on a theme change or when the play state or
 * the newest-frame flag flips.
 */
#include "screens/radar_map/widgets/radar_transport.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_controls.h"
#include "widgets/time_texts.h"

RadarTransport::RadarTransport(RadarConsole* console, bool compact, QWidget* parent)
    : QWidget(parent),
      _console(console),
      _compact(compact),
      _play(new OvFocusToolButton(this)),
      _slider(new OvFocusSlider(Qt::Horizontal, this)),
      _clock(new QLabel(this)),
      _span(new QLabel(this)),
      _refreshOnce(this, [this] { refresh(); }) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(compact ? 12 : 16, 6, compact ? 16 : 20, 6);
  row->setSpacing(10);

  _play->setFixedSize(36, 40);
  _play->setCheckable(true);
  _play->setAutoRaise(true);
  _play->setCursor(Qt::PointingHandCursor);
  _play->setFocusPolicy(Qt::TabFocus);
  _play->setFocusRingRadius(8);
  connect(_play, &QToolButton::clicked, this, [this] {
    if (!_console) return;
    _console->engageLoop();
    _console->loop()->toggle();
    refresh();
  });
  row->addWidget(_play);

  _slider->setPageStep(1);
  _slider->setSingleStep(1);
  _slider->setTickPosition(QSlider::NoTicks);
  _slider->setAccessibleName(QStringLiteral("Radar frame"));
  _slider->setFocusRingRadius(6);
  connect(_slider, &QSlider::valueChanged, this, [this](int value) {
    // refresh() moves the slider from code, and Qt emits valueChanged for that as well. Without
    // this guard each refresh would engage the loop and seek it, as if the user had dragged the
    // handle.
    if (_refreshing || !_console) return;
    _console->engageLoop();
    _console->loop()->seek(value);
  });
  row->addWidget(_slider, 1);

  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  column->setContentsMargins(0, 0, 0, 0);
  _clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _clock->setTextFormat(Qt::PlainText);
  _span->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _span->setTextFormat(Qt::PlainText);
  column->addWidget(_clock);
  column->addWidget(_span);
  row->addLayout(column);

  if (_console) _console->addListener(this, [this] { _refreshOnce.request(); });
  // The icon and the slider's sheet hold token colours: drawn again on a palette change.
  ovOnTheme(this, "transport", [this] { _style(); });
  refresh();
}

void RadarTransport::refresh() {
  if (!_console) return;
  const RadarLoopStatus s = _console->loop()->status();
  // The index of the last frame: 12 frames give 11, while no frames give 0 instead of -1, which
  // keeps the range and the clamp below valid.
  const int newest = std::max(s.frames - 1, 0);
  // A loop that is not open counts as standing on its newest frame, so the handle rests at the
  // right end and the clock reads "Now".
  const int shown = s.open ? s.index : newest;
  const std::optional<OvInstant> time = s.open ? s.time : std::nullopt;
  const bool atNewest = s.open ? s.atNewest : true;

  _refreshing = true;
  _slider->setRange(0, newest);
  _slider->setEnabled(newest > 0);
  _slider->setValue(std::clamp(shown, 0, newest));
  _refreshing = false;
  _slider->setAccessibleDescription(time ? clockZ(time) : QString());

  const QString clock = atNewest ? QStringLiteral("Now") : time ? clockZ(time) : QString();
  // Set and announced only when the text differs, or a screen reader would repeat the same time on
  // every notification.
  if (clock != _clock->text()) {
    _clock->setText(clock);
    // A live region: the new frame time is announced.
    QAccessibleEvent changed(_clock, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
  _clock->setAccessibleName(clock);
  // An open loop with 5 of 12 frames loaded reads "LOADING 5/12…"; once all are in, the line gives
  // the time span.
  const QString span = s.open && s.loaded < s.frames
                           ? QStringLiteral("Loading %1/%2…").arg(s.loaded).arg(s.frames)
                           : QStringLiteral("last %1 min").arg(s.spanMinutes);
  _span->setText(span.toUpper());

  // Compared before the two fields are overwritten; _style() builds a pixmap and parses a style
  // sheet, so it is skipped when neither flag moved.
  const bool changed = _playing != s.playing || _now != atNewest;
  _playing = s.playing;
  _now = atNewest;
  // The button is checkable and flips itself on a click, so its state is set back to the loop's
  // own. setChecked does not emit clicked, so this cannot toggle the loop again.
  _play->setChecked(_playing);
  const QString label =
      _playing ? QStringLiteral("Pause the radar loop") : QStringLiteral("Play the radar loop");
  _play->setToolTip(label);
  _play->setAccessibleName(label);
  if (changed) _style();
}

QString RadarTransport::clockText() const { return _clock->text(); }
QString RadarTransport::spanText() const { return _span->text(); }

void RadarTransport::_style() {
  // The play glyph in a 22 px circle, filled with the accent while playing.
  QPixmap icon(QSize(22, 22) * devicePixelRatioF());
  icon.setDevicePixelRatio(devicePixelRatioF());
  icon.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is handed to QIcon.
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_playing ? Qt::NoPen : QPen(OvColors::neutral400(), 1));
    p.setBrush(_playing ? QColor(OvColors::accent()) : QColor(Qt::transparent));
    p.drawEllipse(QRectF(0.5, 0.5, 21, 21));
    p.setFont(Ph::font(12));
    p.setPen(_playing ? OvColors::onAccent() : OvColors::text());
    p.drawText(QRectF(0, 0, 22, 22), Qt::AlignCenter, Ph::glyph(_playing ? kPauseGlyph : kPlayGlyph));
  }
  _play->setIcon(QIcon(icon));
  _play->setIconSize(QSize(22, 22));

  const QColor track = OvColors::neutral300();
  const QColor thumb = OvColors::accent();
  // Both sides of the handle get the same colour, so no progress is shown. The -4px margin lets
  // the 11 px handle overhang the 3 px groove evenly: 4 + 3 + 4.
  _slider->setStyleSheet(QStringLiteral(
                             "QSlider { min-height: 28px; }"
                             "QSlider::groove:horizontal { height: 3px; background: %1; "
                             "border-radius: 1px; }"
                             "QSlider::sub-page:horizontal, QSlider::add-page:horizontal { "
                             "background: %1; }"
                             "QSlider::handle:horizontal { width: 11px; height: 11px; "
                             "margin: -4px 0; border-radius: 5px; background: %2; }")
                             .arg(track.name(QColor::HexArgb), thumb.name(QColor::HexArgb)));

  OvText::mono(OvMonoArgs{_now ? OvColors::accent200() : OvColors::text(), 0.06, 13, 500})
      .applyTo(_clock);
  OvText::mono(OvMonoArgs{std::nullopt, 0.08, 10, 500}).applyTo(_span);
}

void RadarTransport::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OvColors::panel());
  p.setPen(QPen(OvColors::neutral200(), 1));
  p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}
