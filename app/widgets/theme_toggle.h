#pragma once
// The light/dark switch of the drawer header and the screen headers. It always
// stores an explicit choice, so the first tap leaves the system setting.

#include <QPointer>

#include "widgets/focus_ring.h"

class OvSettings;

class OvThemeToggle : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr int kSize = 44;
  static constexpr int kIconSize = 20;

  explicit OvThemeToggle(QWidget* parent = nullptr);

  // "Switch to the light theme" while dark, else "Switch to the dark theme".
  static QString text();
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;
  // The part its parent shows (a bar lower than the toggle cuts it): the ring stays in view.
  OvRingShape focusRingShape() const override;

 private:
  void resolveSettings();
  void refresh();

  QPointer<OvSettings> _settings;
  bool _hover = false;
};
