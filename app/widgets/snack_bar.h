#pragma once
// Brief outcomes at the window's foot: one bar at a time, the rest queued; each goes
// after its duration on the app clock, on its close icon or its action.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class OvClock;
class OvTimer;
class QLabel;
class QPushButton;

struct OvSnackBarAction {
  QString label;
  std::function<void()> onPressed;
};

struct OvSnackBar {
  QString text;  // plain text, possibly from the server
  std::chrono::milliseconds duration{4000};
  std::optional<OvSnackBarAction> action = std::nullopt;
  bool sticky = false;  // stays until closed
};

// The bar on screen.
class OvSnackBarView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 2;
  OvSnackBarView(const OvSnackBar& bar, std::function<void()> close, QWidget* parent);
  QString text() const;
  QLabel* label() const { return _label; }
  QPushButton* action() const { return _action; }
  QPushButton* closeButton() const { return _close; }
  // Lays the bar out for the given width and returns its height.
  int layoutFor(int width);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void restyle();
  QString _text;
  QLabel* _label;
  QPushButton* _action = nullptr;
  QPushButton* _close = nullptr;
};

// One per navigator, above its pages and under its barriers. Take it with of() before an
// await and keep it as a QPointer: it stays while routes come and go.
class OvSnackBarHost : public QObject {
  Q_OBJECT
 public:
  OvSnackBarHost(QWidget* navigator, OvClock& clock);
  ~OvSnackBarHost() override;

  // The host of the navigator above `view`, or null (logged).
  static OvSnackBarHost* of(const QWidget* view);

  void show(OvSnackBar bar);
  // Takes the bar on screen away; the next one shows at once.
  void hideCurrent();
  // Takes everything away, queued bars included.
  void clear();
  OvSnackBarView* current() const { return _view; }
  int queued() const { return int(_queue.size()); }
  // Follows the navigator's size.
  void place();

 signals:
  void currentChanged();

 private:
  void showNext();

  QPointer<QWidget> _navigator;
  OvClock& _clock;
  OvTimer* _timer;
  std::deque<OvSnackBar> _queue;
  QPointer<OvSnackBarView> _view;
};
