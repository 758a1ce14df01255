#pragma once
// The controls the settings screens draw every choice with: a segmented control that falls
// back to short labels when the full ones do not fit, a switch, an icon toggle, and the
// containers (card, group, well, heading, note). "On" and "selected" are drawn in the
// accent colours, "off" in neutral ones, all read from the palette in force.

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <concepts>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "widgets/focus_ring.h"

class QLabel;
class QVariantAnimation;

// The fills of these controls.
struct _Wash {
  static QColor row();      // text at 0.02
  static QColor rowOff();   // text at 0.01
  static QColor well();     // well at 0.5
  static QColor wellDeep(); // well at 0.6
};

// No fill for a row that is on, the faint one for a row that is off.
std::optional<QColor> ovRowFill(bool on);

// Shows `control` at 0.35 opacity while its row is off, unchanged while on.
void ovDim(QWidget* control, bool on);

// ---- Segmented control

// One segment as the control itself sees it; `key` names the segment's button.
struct OvSegmentChoice {
  QString key;
  QString label;
  std::optional<char32_t> icon;
  std::optional<QString> shortLabel;
};

struct OvSegmentedOptions {
  int height = 30;
  double fontSize = 14;
  int padding = 13;  // horizontal room inside a segment
  int iconSize = 13;
  int gap = 3;
  bool expand = false;   // fill the width in equal shares
  bool stacked = false;  // icon above the label
  bool enabled = true;
};

class _Segment;

// Segments over indexes; ovSegmented() is the typed front.
class OvSegmented : public QWidget {
  Q_OBJECT
 public:
  OvSegmented(QList<OvSegmentChoice> segments, int selected, std::function<void(int)> onChanged,
              OvSegmentedOptions options = {}, QWidget* parent = nullptr);

  void setSelected(int index);
  int selected() const { return _selected; }
  // Dimmed and deaf to taps while false.
  void setActive(bool enabled);
  const OvSegmentedOptions& options() const { return _options; }
  QList<QAbstractButton*> buttons() const;
  // The labels the segments show at the current width, and whether they are cut.
  QStringList shownLabels() const;
  bool clipped() const { return _clipped; }
  // The row's width with every segment at its natural width.
  double naturalWidth(bool shortLabels) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  friend class _Segment;
  QFont _font() const;
  double _segmentWidth(int i, bool shortLabel) const;
  void _arrange();
  void _tapped(int index);

  QList<OvSegmentChoice> _choices;
  QList<_Segment*> _segments;
  int _selected;
  std::function<void(int)> _onChanged;
  OvSegmentedOptions _options;
  bool _clipped = false;
};

template <class T>
struct OvSegment {
  T value;
  QString label;
  std::optional<char32_t> icon = std::nullopt;
  std::optional<QString> shortLabel = std::nullopt;
};

// The name a value's segment button carries.
template <class T>
QString ovSegmentKey(const T& value) {
  if constexpr (requires { name(value); }) {
    const auto n = name(value);
    if constexpr (std::is_convertible_v<decltype(n), QString>)
      return n;
    else
      return QString::fromUtf8(n.data(), qsizetype(n.size()));
  } else if constexpr (std::is_arithmetic_v<T>) {
    return QString::number(value);
  } else {
    return QString(value);
  }
}

template <class T>
OvSegmented* ovSegmented(const QList<OvSegment<T>>& segments, const T& value,
                         std::function<void(T)> onChanged, OvSegmentedOptions options = {},
                         QWidget* parent = nullptr) {
  QList<OvSegmentChoice> choices;
  std::vector<T> values;
  int selected = -1;
  for (const OvSegment<T>& s : segments) {
    if (s.value == value) selected = int(values.size());
    choices << OvSegmentChoice{ovSegmentKey(s.value), s.label, s.icon, s.shortLabel};
    values.push_back(s.value);
  }
  return new OvSegmented(
      choices, selected,
      [values = std::move(values), onChanged = std::move(onChanged)](int i) {
        if (onChanged && i >= 0 && i < int(values.size())) onChanged(values[size_t(i)]);
      },
      options, parent);
}

// ---- Switch and icon toggle

class OvToggle : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr int kMoveMs = 150;

  OvToggle(bool value, std::function<void(bool)> onChanged, const QString& label, int width = 44,
           int height = 26, QWidget* parent = nullptr);

  bool value() const { return _value; }
  // Moves the thumb over kMoveMs (at once when `animate` is false).
  void setValue(bool value, bool animate = true);
  // The thumb's place, 0 at the left … 1 at the right.
  double thumbPosition() const { return _t; }
  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }
  QSize sizeHint() const override { return {_w, _h}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void nextCheckState() override {}
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }

 private:
  bool _value;
  std::function<void(bool)> _onChanged;
  int _w, _h;
  double _t;
  QVariantAnimation* _move;
};

struct OvIconToggleColors {
  std::optional<QColor> color;   // accent200
  std::optional<QColor> border;  // accent600
  std::optional<QColor> fill;    // accent at 0.18
};

class OvIconToggle : public OvFocusButton {
  Q_OBJECT
 public:
  // Without `onTap` it only shows its state.
  OvIconToggle(char32_t icon, const QString& label, bool value, std::function<void()> onTap,
               OvIconToggleColors colors = {}, int height = 30, const QString& text = {},
               QWidget* parent = nullptr);

  bool value() const { return _value; }
  void setValue(bool value);
  QString text() const { return _text; }
  void setText(const QString& text);
  // None: inert.
  void setOnTap(std::function<void()> onTap);
  bool inert() const { return !_onTap; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void nextCheckState() override {}
  OvRingShape focusRingShape() const override;

 private:
  char32_t _icon;
  bool _value;
  std::function<void()> _onTap;
  OvIconToggleColors _colors;
  int _h;
  QString _text;
};

// ---- Containers

class OvSettingsCard : public QWidget {
  Q_OBJECT
 public:
  OvSettingsCard(QWidget* child, int padding = 16, bool muted = false,
                 std::optional<QColor> borderColor = std::nullopt, QWidget* parent = nullptr);
  void setMuted(bool muted);
  bool muted() const { return _muted; }
  // None: neutral900 of the palette in force.
  void setBorderColor(std::optional<QColor> color);
  QColor fill() const;
  QColor border() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _muted;
  std::optional<QColor> _border;
};

// Rows stacked full width, a hairline under each but the last, inside a rounded border.
class OvSettingsGroup : public QWidget {
  Q_OBJECT
 public:
  explicit OvSettingsGroup(QList<QWidget*> rows, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<QWidget*> _rows;
};

class OvSettingsWell : public QWidget {
  Q_OBJECT
 public:
  OvSettingsWell(QWidget* child, int padding = 12, bool deep = false, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _deep;
};

class OvSettingsHeading : public QWidget {
  Q_OBJECT
 public:
  // `color` empty: the section label's own colour. A function, so a theme change
  // repaints the title in the new palette's colour.
  OvSettingsHeading(const QString& title, const QString& note = {},
                    std::function<QColor()> color = {}, bool stacked = false,
                    QWidget* parent = nullptr);
  QLabel* titleLabel() const { return _title; }
  QLabel* noteLabel() const { return _note; }

 protected:
  bool event(QEvent* e) override;

 private:
  void _style();
  void _ink();
  QLabel* _title;
  QLabel* _note;
  std::function<QColor()> _color;
};

class OvSettingsNote : public QWidget {
  Q_OBJECT
 public:
  explicit OvSettingsNote(const QString& text, int maxWidth = 560, QWidget* parent = nullptr);
  QLabel* label() const { return _label; }

 protected:
  bool event(QEvent* e) override;

 private:
  QLabel* _label;
};
