#pragma once
// One saved place as an entry of the places list: name, kind, where it lies from the
// primary place, whether alerts are in effect there, its alert radius and its current
// conditions. The card reads everything when synced; the places screen syncs it in place.

#include <QWidget>
#include <functional>
#include <optional>
#include <tuple>

#include "models/saved_location.h"
#include "models/weather.h"
#include "widgets/focus_ring.h"

class LocationsConsole;
class OvLineText;
class QHBoxLayout;
class QLabel;

// Fixed, the same in both palettes (unlike the palette's warning ink).
inline constexpr QRgb kOvAlertRed = 0xFFF04A46;

// Sets a line's text and gives screen readers the same text as its name (renamed only when
// it changes: each rename is an event for them).
void _setSpokenLine(OvLineText* line, const QString& text);

// The kind upper-cased in a small outlined chip.
class _KindChip : public QWidget {
  Q_OBJECT
 public:
  explicit _KindChip(QWidget* parent = nullptr);
  void setKind(const QString& kind);
  QString text() const { return _text; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
};

// Temperature, sky and wind, right-aligned, muted when stale.
class _Conditions : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 104;
  explicit _Conditions(bool wide, QWidget* parent = nullptr);
  void set(const OvConditions& conditions, bool stale);
  bool stale() const { return _stale; }
  QString temperatureText() const;
  QString skyText() const;
  QString windText() const;

 private:
  bool _wide;
  bool _stale = false;
  OvLineText* _temperature;
  QWidget* _skyRow;
  QLabel* _icon;
  QLabel* _sky;
  OvLineText* _wind;
};

// 30 by 30, alert red, a minus: removes the place at once.
class _RemoveButton : public OvSpaceTap<QWidget> {
  Q_OBJECT
 public:
  static constexpr int kSide = 30;
  explicit _RemoveButton(std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void tap() override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  std::function<void()> _onTap;
};

// Opens on a click or, with the keyboard's focus, on Space.
class LocationCard : public OvFocusRinged<QWidget> {
  Q_OBJECT
 public:
  static constexpr int kGripInset = 26;

  // `onRemove` of none: no remove button.
  LocationCard(LocationsConsole* console, const SavedLocation& place, bool isSelected,
               std::function<void()> onOpen, bool wide,
               std::function<void()> onRemove = {}, bool grip = false,
               QWidget* parent = nullptr);

  // Reads the console again for `place` (same id or another).
  void sync(const SavedLocation& place, bool isSelected);

  const SavedLocation& place() const { return _place; }
  bool isSelected() const { return _selected; }
  bool hasAlerts() const { return _hasAlerts; }
  // The frame's colours as painted now.
  QColor fillColor() const;
  QColor stripeColor() const;
  QString nameText() const;
  QString secondLine() const;
  // The alert line as spoken (as shown, but with plain blanks).
  QString alertLine() const;
  // The glyph before the alert line: its code point and its ink.
  QLabel* alertGlyph() const { return _alertIcon; }
  // Null when the place has no conditions to show.
  _Conditions* conditions() const;
  _KindChip* kindChip() const { return _kind; }
  _RemoveButton* removeButton() const { return _remove; }
  bool starShown() const;
  // The card's frame, right of the remove button when there is one.
  QRect frameRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  bool event(QEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(frameRect()), 8}; }

 private:
  void _open();

  LocationsConsole* _console;
  SavedLocation _place;
  bool _selected;
  std::function<void()> _onOpen;
  bool _wide;
  bool _grip;
  bool _hasAlerts = false;
  bool _primary = false;  // the store's primary place
  std::optional<std::tuple<bool, bool, bool, QRgb>> _look;
  bool _hover = false;
  bool _spaceDown = false;  // a press of Space waits for its release, as a button's does
  _RemoveButton* _remove = nullptr;
  QWidget* _face;
  OvLineText* _name;
  QLabel* _star;
  _KindChip* _kind;
  OvLineText* _second;
  QLabel* _alertIcon;
  QLabel* _third;
  _Conditions* _conditions;
};
