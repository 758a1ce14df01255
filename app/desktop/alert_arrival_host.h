#pragma once
// The in-app announcement of a new warning or watch: the host watches the arrival
// queue and shows its head as a dialog of the window's navigator, one at a time.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/alert_arrivals.h"

class OvRoute;
class QPushButton;

// The second line of the card: the place and "until" the alert's end, joined by " · "; the
// end names its day when that is not the day of `now`.
QString arrivalLine(const AlertArrival& arrival, OvInstant now);

// The card's content. It follows the queue while open (the notes on what waits
// behind it and whether it is still in effect).
class AlertArrivalDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeadlineLines = 6;

  AlertArrivalDialog(AlertArrival arrival, AlertArrivals* arrivals, std::function<void()> onView,
                     std::function<void()> onDismiss, QWidget* parent = nullptr);

  const AlertArrival& arrival() const { return _arrival; }
  // The alert's name at its head, where the focus lands as the dialog opens.
  QWidget* title() const { return _event; }
  // The note under the headline about the arrivals waiting behind this one; empty for none.
  static QString waitingNote(int waiting);
  void rebuild();
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void restyle();
  // What follows the width: the headline's cut and the wrapped labels' heights.
  void _fit();

  AlertArrival _arrival;
  QPointer<AlertArrivals> _arrivals;
  QColor _color;
  QLabel* _icon;
  QLabel* _event;
  QLabel* _line;
  QLabel* _headline;
  QLabel* _ended;
  QLabel* _waiting;
  QPushButton* _dismiss;
  QPushButton* _view;
};

class AlertArrivalHost : public QWidget {
  Q_OBJECT
 public:
  AlertArrivalHost(AlertArrivals* arrivals, std::function<void(const AlertArrival&)> onOpen,
                   QWidget* child, QWidget* parent = nullptr);
  ~AlertArrivalHost() override;

  // Another queue moves the listener to it.
  void setArrivals(AlertArrivals* arrivals);
  AlertArrivals* arrivals() const { return _arrivals; }
  // The dialog route on screen and its card, or none.
  OvRoute* route() const;
  AlertArrivalDialog* card() const { return _card; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void _sync();
  void _closed(OvRoute* route);
  void _view(OvRoute* route, const AlertArrival& arrival);

  QPointer<AlertArrivals> _arrivals;
  std::function<void(const AlertArrival&)> _onOpen;
  QMetaObject::Connection _listener;
  QPointer<OvRoute> _route;
  QPointer<AlertArrivalDialog> _card;
  std::optional<quint64> _shown;
};
