#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "widgets/focus_ring.h"

class QPainter;

// A pointer-shaped, hover-tinted button painted by its subclass, ringed on keyboard focus.
class OvTapBox : public OvFocusButton {
 public:
  explicit OvTapBox(std::function<void()> onTap = {}, QWidget* parent = nullptr);
  void setOnTap(std::function<void()> onTap) { _onTap = std::move(onTap); }
  // The faint tint under the pointer over `rect`.
  void paintHover(QPainter& p, const QRectF& rect, double radius, double alpha = 0.06) const;
  // The outlined box of a two-state button, accent-tinted when on, with the hover tint.
  void paintToggleFrame(QPainter& p, bool on, double radius) const;

 private:
  std::function<void()> _onTap;
};

// An outlined button with its label in accent text ("Save a place", "Watch a place").
class OvOutlinedButton : public OvTapBox {
 public:
  OvOutlinedButton(const QString& label, int height, std::function<void()> onTap);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  QString _label;
  int _height;
};

// An outlined square with one icon; its tooltip names it (Menu, Back, Refresh).
class OvSquareButton : public OvTapBox {
 public:
  OvSquareButton(char32_t icon, const QString& tooltip, int side, std::function<void()> onTap,
                 QColor ink = {});

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  char32_t _icon;
  QColor _ink;
};
