#pragma once
// What the root's screen switch holds: one destination's screen. The root hands it the
// warning count on every rebuild and asks it about a back request nothing else took.

#include <QWidget>

class OvScreen : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  virtual void setWarningCount(int /*count*/) {}
  // A back request that neither a drawer nor a route took; true when the screen used it.
  virtual bool handleBack() { return false; }

  // The root's switch let go of it: hidden now, deleted on the next turn.
  void drop() {
    _dropped = true;
    leaving();
    hide();
    deleteLater();
  }
  bool dropped() const { return _dropped; }

 protected:
  // Called once as the switch lets go, before the screen hides.
  virtual void leaving() {}

 private:
  bool _dropped = false;
};
