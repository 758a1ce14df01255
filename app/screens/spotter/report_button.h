#pragma once
// The radar map's way into spotter reporting: the amber "File report" button of the layer
// bar, with the number of reports waiting in the outbox. Pressing it explains a blocked
// certification, sends an unfinished profile to the profile page, or opens the report
// wizard, first asking own report, relay or outbox when there is a choice; the filing's
// outcome is said in a snack bar. It keeps no state: it follows the spotter hub.

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/geodesy.h"
#include "models/spotter_filing.h"
#include "screens/spotter/report_kit.h"
#include "widgets/bar_button.h"

class OvSpotterSession;
class QLabel;

class SpotterReportButton : public BarButton {
  Q_OBJECT
 public:
  static constexpr QRgb kColor = 0xFFF0AA28;
  static constexpr QRgb kStuckBadge = 0xFFF04A46;
  static constexpr QRgb kWaitingBadge = 0xFFE79C3C;

  // `point`: where a report starts (the map's centre; none before the map first moved).
  SpotterReportButton(std::optional<LatLng> point, bool compact, QWidget* parent = nullptr);

  // Whether the layer bar shows the button at `view`: a spotter hub above it that may offer
  // reports, or a standing whose certification blocks the user (so that they learn why).
  static bool offeredIn(const QWidget* view);
  // Pushes the outbox page on the navigator above `view`; completes when it closes.
  static QCoro::Task<void> openSpotterOutbox(QWidget* view);
  // The snack bar's sentence for the outcome of a filing.
  static QString _say(const OvFileOutcome& outcome);

  std::optional<LatLng> point() const { return _point; }
  void setPoint(std::optional<LatLng> point) { _point = point; }
  // Reads the hub again: badge, its colour, tooltip and spoken label.
  void refresh();

  QCoro::Task<void> _open();

 protected:
  bool event(QEvent* e) override;

 private:
  void _listen();

  std::optional<LatLng> _point;
  const bool _compact;
  QPointer<OvSpotterSession> _hub;
  QMetaObject::Connection _listener;
};

// The choice of the mode sheet.
enum class _Pick { self, relay, outbox };

// One choice of the mode sheet: a rounded, bordered tile with an icon, a title and a line.
class _ModeOption : public _ReportTappable {
  Q_OBJECT
 public:
  _ModeOption(char32_t icon, std::optional<QColor> iconColor, const QString& title,
              const QString& line, std::function<void()> action, QWidget* parent = nullptr);
  QString title() const { return _title; }
  QString line() const { return _line; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {160, kMinHeight}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

  static constexpr int kMinHeight = 64;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 12}; }

 private:
  char32_t _icon;
  std::optional<QColor> _iconColor;  // none: the accent
  QString _title, _line;
};

// The sheet that asks what to file: an own report, a relay (when the standing allows it) or
// the outbox (when drafts wait). Choosing closes its sheet with the choice.
class _ModeSheet : public QWidget {
  Q_OBJECT
 public:
  _ModeSheet(bool relayAllowed, int waiting, int stuck, QWidget* parent = nullptr);

  // "Outbox, 2 waiting to send" and its line, by the counts.
  static QString outboxTitle(int waiting);
  static QString outboxLine(int stuck);

 protected:
  bool event(QEvent* e) override;

 private:
  void _restyle();
  QLabel* _title;
};
