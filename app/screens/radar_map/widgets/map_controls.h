#pragma once
// The square controls floating on the radar map: one look (OvControlSurface, coloured by
// OvControlColors) and one press feedback (_Pressable: 0.96 of the size while pressed). Each
// is a Tab stop with the focus ring, and Space taps it as a click does.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/focus_ring.h"

class QVariantAnimation;

struct OvControlColors {
  QColor fill;
  QColor border;
  QColor foreground;

  static OvControlColors on();
  static OvControlColors off();
  // `on` for true, `off` for false or none.
  static OvControlColors of(std::optional<bool> active);
};

// Holds the pressed flag; a completed tap inside runs onTap. Subclasses paint through
// paintContent, which is drawn scaled about the centre while pressed.
class _Pressable : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  static constexpr double kPressedScale = 0.96;
  static constexpr int kScaleMs = 120;

  _Pressable(std::function<void()> onTap, const QString& label, QWidget* parent = nullptr);
  bool pressed() const { return _pressed; }
  // The size the content is heading for (the animation may still be on its way).
  double targetScale() const { return _pressed ? kPressedScale : 1.0; }
  double scale() const { return _scale; }
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  void setLabel(const QString& label);
  QString label() const { return _label; }

 protected:
  virtual void paintContent(QPainter& p, const QRectF& box) = 0;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void tap() override;
  // The box's corners.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  void setPressed(bool pressed);
  std::function<void()> _onTap;
  QString _label;
  bool _pressed = false;
  double _scale = 1.0;
  QVariantAnimation* _animation;
};

// A box of radius 8 with the colour set's fill and a 1 px border, around its content.
class OvControlSurface : public _Pressable {
  Q_OBJECT
 public:
  OvControlSurface(std::function<void()> onTap, const QString& label,
                   std::optional<bool> active, QWidget* parent = nullptr);
  void setActive(std::optional<bool> active);
  std::optional<bool> active() const { return _active; }
  OvControlColors colors() const { return OvControlColors::of(_active); }

 protected:
  void paintContent(QPainter& p, const QRectF& box) override;
  virtual void paintChild(QPainter& /*p*/, const QRectF& /*box*/) {}
  // On the active fill the ring takes the fill's foreground where the accent would not show.
  QColor focusRingInk() const override;

 private:
  std::optional<bool> _active;
};

// An icon glyph centred in a size × size square on a control surface.
class OvIconButton : public OvControlSurface {
  Q_OBJECT
 public:
  OvIconButton(char32_t icon, std::function<void()> onTap, const QString& label,
               std::optional<bool> active, double size, double iconSize,
               QWidget* parent = nullptr);
  // neutral 200 when active is none, else the colour set's foreground.
  QColor iconColor() const;
  char32_t icon() const { return _icon; }

 protected:
  void paintChild(QPainter& p, const QRectF& box) override;

 private:
  char32_t _icon;
  double _iconSize;
};
