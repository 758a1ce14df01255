#pragma once
// The "Add a place" buttons of the alerts header, the places toolbar and the empty
// places list. Both stay tappable on a full list: the caller decides what happens.

#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "widgets/focus_ring.h"

// Shared base: hover tint, a fill that changes over 200 ms, tap runs the action.
class OvAddPlaceBase : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr char32_t kAddIcon = 58324;

  OvAddPlaceBase(std::function<void()> onTap, bool full, std::optional<QString> fullMessage,
                 QWidget* parent);
  void setFull(bool full, std::optional<QString> fullMessage);
  bool full() const { return _full; }

 protected:
  bool event(QEvent* e) override;
  virtual QColor targetFill() const = 0;
  virtual void refresh() = 0;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  QColor fill() const { return _fill; }
  bool hovered() const { return _hover; }
  std::optional<QString> _fullMessage;

 private:
  void animateFill();
  std::function<void()> _onTap;
  bool _full;
  bool _hover = false;
  QColor _fill;
  QVariantAnimation _fillAnim;
};

class OvAddPlaceButton : public OvAddPlaceBase {
  Q_OBJECT
 public:
  static constexpr int kHeight = 34;

  OvAddPlaceButton(std::function<void()> onTap, bool full,
                   std::optional<QString> fullMessage = std::nullopt, QWidget* parent = nullptr);
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  QColor targetFill() const override;
  void refresh() override;
};

class OvAddPlaceSquareButton : public OvAddPlaceBase {
  Q_OBJECT
 public:
  OvAddPlaceSquareButton(std::function<void()> onTap, bool full, std::optional<QString> fullMessage,
                         int size, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {_size, _size}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  QColor targetFill() const override;
  void refresh() override;

 private:
  int _size;
};
