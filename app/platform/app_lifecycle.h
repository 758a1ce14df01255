#pragma once
// The app's lifecycle as the desktop window gives it: resumed while the window is
// shown and active, inactive while shown without focus, hidden while hidden or
// minimised. Observers hear every change once.

#include <QObject>
#include <QPointer>
#include <QWidget>

enum class OvAppLifecycleState { resumed, inactive, hidden, paused, detached };

class OvAppLifecycle : public QObject {
  Q_OBJECT
 public:
  // Follows `window` (null: changes come only through setState).
  explicit OvAppLifecycle(QWidget* window = nullptr, QObject* parent = nullptr);

  OvAppLifecycleState state() const { return _state; }
  void setState(OvAppLifecycleState state);

 signals:
  void stateChanged(OvAppLifecycleState state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  QPointer<QWidget> _window;
  OvAppLifecycleState _state = OvAppLifecycleState::resumed;
};
