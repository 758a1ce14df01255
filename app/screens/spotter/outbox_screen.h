#pragma once
// The outbox page: the reports saved on this machine that have not got through yet, with
// "Send now" and "Delete", and the ones the server refused, with "Copy the notes" and
// "Dismiss". Every change goes through the outbox; the page redraws when it notifies.
// Also the frame of the spotter notice dialogs.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QWidget>

#include "core/after_frame.h"
#include "core/clock.h"
#include "data/spotter_queue.h"

class QLabel;
class QScrollArea;

// The status line of a waiting card and whether the report is flagged as stopped.
struct OvOutboxStatusLine {
  QString text;
  bool flagged = false;
};
OvOutboxStatusLine ovOutboxStatus(const OvOutboxDelivery& delivery, OvInstant now, bool use24h);

// The frame of the spotter notices and of the delete confirmation: icon and title, the
// body views (scrolling when the window is short), a divider, and the actions at the right.
// It has no behaviour of its own; the opener's buttons decide what closing returns.
class SpotterNoticeDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  SpotterNoticeDialog(char32_t icon, QColor tint, const QString& title, QList<QWidget*> body,
                      QList<QPushButton*> actions, const QString& key, QWidget* parent = nullptr);

  QString title() const;
  QList<QPushButton*> actions() const { return _actions; }
  QSize sizeHint() const override;

  // A body paragraph (muted when `secondary`).
  static QLabel* paragraph(const QString& text, bool secondary = false);
  // A plain action; `color` overrides the muted ink of the chief action.
  static QPushButton* action(const QString& label, std::optional<QColor> color = std::nullopt);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _fit();
  QColor _tint;
  QLabel* _title;
  QList<QPushButton*> _actions;
  QList<QLabel*> _paragraphs;
};

class SpotterOutboxScreen : public QWidget {
  Q_OBJECT
 public:
  // `queue` null: the outbox of the spotter session above the page, looked up at every use.
  explicit SpotterOutboxScreen(OvSpotterQueue* queue = nullptr, OvClock& clock = OvClock::system(),
                               QWidget* parent = nullptr);

  // The time text of this page: the clock, "yesterday " + clock, or "3/7 " + clock.
  static QString _when(OvInstant time, OvInstant now, bool use24h);
  // "Not tried yet." … "Tried 3 times. No signal on the last try."
  static QString _attemptsText(const OvOutboxDelivery& delivery);

  const QSet<QString>& sendingKeys() const { return _sending; }
  // Redraws now (a notification of the outbox otherwise redraws after the frame).
  void rebuild();

  QCoro::Task<void> _sendNow(QString key);
  QCoro::Task<void> _delete(OvSpotterDraft draft);
  QCoro::Task<void> _copyNotes(QString remarks);

 protected:
  bool event(QEvent* e) override;

 private:
  OvSpotterQueue* _queue() const;
  void _listen();

  QPointer<OvSpotterQueue> _given;
  OvClock& _clock;
  QSet<QString> _sending;
  QPointer<OvSpotterQueue> _listening;
  QMetaObject::Connection _connection;
  OvAfterFrameOnce _refresh;
  QWidget* _body = nullptr;
};
