#pragma once
// The alerts in effect for the shown place, as cards (all of them stacked in the compact
// form, the first three side by side in the wide form), or the all-clear line.

#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

#include "core/instant.h"
#include "models/alert.h"
#include "state/alerts_console.h"
#include "state/home_console.h"
#include "widgets/focus_ring.h"

// The card's summary: the hazard (one final "." dropped) and the movement joined by " · ";
// else the headline; else the area.
QString _line(const OvAlert& alert);

class _Card : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  _Card(bool compact, QWidget* parent = nullptr);
  void set(const OvAlert& alert, bool first, OvInstant now, std::function<void()> onTap);
  const OvAlert& alert() const { return _alert; }
  bool first() const { return _first; }
  QColor color() const;
  QString meta() const;
  // The texts as painted at the card's width: event, summary (cut), meta.
  QString shownSummary() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  int _textWidth(int width) const;
  QString _summaryAt(int width) const;

  bool _compact;
  OvAlert _alert;
  bool _first = false;
  OvInstant _now;
  bool _hover = false;
  std::function<void()> _onTap;
};

// The line shown when no alert card is: the all-clear once the place's alerts were
// answered and while they are renewed, else that the last set had none, or that they are
// being checked or could not be reached. Screen readers get the line as its name.
class _Clear : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kText = QStringLiteral("No active NWS alerts for this place");
  static inline const QString kChecking = QStringLiteral("Checking NWS alerts for this place…");
  static inline const QString kUnreached =
      QStringLiteral("NWS alerts could not be reached. Trying again.");
  explicit _Clear(bool compact, QWidget* parent = nullptr);
  void setState(HomeAlertsState state);
  HomeAlertsState state() const { return _state; }
  QString text() const;
  // The glyph's ink as painted.
  QColor iconColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _compact;
  HomeAlertsState _state = HomeAlertsState::answered;
};

class AlertBanner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideCards = 3;
  explicit AlertBanner(bool compact, QWidget* parent = nullptr);

  // `alerts` in rank order; `state` says what an empty list means.
  void set(const std::vector<OvAlert>& alerts, OvInstant now,
           std::function<void(const OvAlert&)> onOpen,
           HomeAlertsState state = HomeAlertsState::answered);
  // The cards shown (none when all clear).
  std::vector<_Card*> cards() const;
  _Clear* clear() const { return _clear; }
  // Over the cards while they are the last set; hidden otherwise.
  QLabel* lastSetNote() const { return _lastSet; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place();
  int _cardWidth(int width) const;
  // The note's height at the banner's width, 0 while hidden.
  int _noteHeight(int width) const;

  bool _compact;
  _Clear* _clear;
  QLabel* _lastSet;
  std::vector<_Card*> _cards;
  int _shown = 0;
};
