#pragma once
// The place picker of the home screen: the header button naming the shown place, one row
// per saved place in the wide menu and the narrow sheet, and the row that makes the shown
// place the one the app opens on.

#include <QWidget>
#include <functional>
#include <optional>

#include "models/saved_location.h"
#include "models/weather.h"
#include "widgets/focus_ring.h"

class PlaceButton : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  static constexpr int kHeight = 36;
  explicit PlaceButton(QWidget* parent = nullptr);
  void set(const SavedLocation& place, bool menuOpen, std::function<void()> onTap, bool isHome);
  // "HOME", else the kind in upper case.
  QString tag() const;
  QString name() const { return _place.name; }
  bool menuOpen() const { return _open; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  SavedLocation _place;
  bool _open = false;
  bool _home = false;
  bool _hover = false;
  std::function<void()> _onTap;
};

class PlaceRow : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  PlaceRow(const SavedLocation& place, bool shown, const std::optional<OvConditions>& conditions,
           std::function<void()> onTap, bool large, QWidget* parent = nullptr);
  const SavedLocation& place() const { return _place; }
  bool shownPlace() const { return _shown; }
  QString subtitle() const;
  QString temperature() const { return _temperature; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void tap() override;
  // Round the tinted box of a shown or hovered row.
  OvRingShape focusRingShape() const override { return {QRectF(rect()).adjusted(4, 1, -4, -1), 8}; }
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  SavedLocation _place;
  bool _shown;
  QString _temperature;
  bool _large;
  bool _hover = false;
  std::function<void()> _onTap;
};

class MakeHomeRow : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  MakeHomeRow(const SavedLocation& place, std::function<void()> onMakeHome, bool large,
              QWidget* parent = nullptr);
  QString text() const;
  // Whether a tap does anything (not for the primary place).
  bool active() const { return !_place.primary; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void tap() override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  SavedLocation _place;
  bool _large;
  std::function<void()> _onMakeHome;
};
