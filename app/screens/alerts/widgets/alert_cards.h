#pragma once
// The rows and controls of the alert list: the card of an alert in effect, the dimmed
// card of a recently expired one, the expired section's header, the place chips and
// the kind buttons. Cards are kept and updated in place on every refresh.

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/instant.h"
#include "state/alerts_console.h"
#include "widgets/focus_ring.h"

class QHBoxLayout;
class OvFlowLayout;

// Height 2: the remaining share of the valid window in its colour over a dark track.
class _Countdown : public QWidget {
 public:
  explicit _Countdown(QWidget* parent = nullptr);
  void set(double progress, const QColor& color);
  double progress() const { return _progress; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double _progress = 0;
  QColor _color;
};

// A tappable painted row with a light hover tint.
class _AlertRow : public OvFocusButton {
 public:
  explicit _AlertRow(std::function<void()> onTap, int inset, QWidget* parent);
  void setTap(std::function<void()> onTap) { _onTap = std::move(onTap); }

 protected:
  bool event(QEvent* e) override;
  bool hovered() const { return _hover; }
  int inset() const { return _inset; }

 private:
  std::function<void()> _onTap;
  int _inset;
  bool _hover = false;
};

class AlertCard : public _AlertRow {
 public:
  static constexpr int kHeight = 104;
  AlertCard(const ScopedAlert& scoped, bool selected, bool unread, OvInstant now,
            std::function<void()> onTap, int inset, QWidget* parent = nullptr);
  void set(const ScopedAlert& scoped, bool selected, bool unread, OvInstant now);

  const ScopedAlert& scoped() const { return _scoped; }
  bool selected() const { return _selected; }
  bool unread() const { return _unread; }
  QColor barColor() const;
  QString chipText() const;
  bool emphasis() const;
  QString metaText() const;  // the tag or office part of the third line
  QString issuedText() const;  // empty without an issued time
  double progress() const { return _countdown->progress(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  ScopedAlert _scoped;
  bool _selected;
  bool _unread;
  OvInstant _now;
  _Countdown* _countdown;
};

class ExpiredAlertCard : public _AlertRow {
 public:
  static constexpr int kHeight = 72;
  ExpiredAlertCard(const ScopedAlert& scoped, OvInstant now, std::function<void()> onTap,
                   int inset, QWidget* parent = nullptr);
  void set(const ScopedAlert& scoped, OvInstant now);
  const ScopedAlert& scoped() const { return _scoped; }
  QString remainingText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ScopedAlert _scoped;
  OvInstant _now;
};

class ExpiredHeader : public _AlertRow {
 public:
  static constexpr int kHeight = 44;
  static constexpr int kTurnMs = 140;
  ExpiredHeader(bool expanded, int count, std::function<void()> onToggle, int inset,
                QWidget* parent = nullptr);
  // `known`: an answer backs the count; until then the header shows a dash.
  void set(bool expanded, int count, bool known = true);
  bool expanded() const { return _expanded; }
  int count() const { return _count; }
  bool known() const { return _known; }
  // The chevron's quarter turn: 0 pointing right, 1 pointing down.
  double turn() const { return _turn; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _expanded;
  int _count;
  bool _known = true;
  double _turn;  // 0 pointing right, 1 pointing down
  QVariantAnimation _anim;
};

// One pill: optional icon, label, count (a dash until the alerts have loaded).
class _ScopeChip : public OvFocusButton {
 public:
  static constexpr int kHeight = 30;
  _ScopeChip(QString label, std::optional<int> count, bool selected, std::optional<char32_t> icon,
             std::function<void()> onTap, QWidget* parent = nullptr);
  QString label() const { return _label; }
  std::optional<int> count() const { return _count; }
  bool selected() const { return _selected; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }

 private:
  QString _label;
  std::optional<int> _count;
  bool _selected;
  std::optional<char32_t> _icon;
};

class ScopeChips : public QWidget {
 public:
  static constexpr char32_t kDeviceIcon = 57814;
  ScopeChips(AlertsConsole* console, bool scrolling, QWidget* parent = nullptr);
  void refresh();
  QList<_ScopeChip*> chips() const { return _chips; }

 private:
  QList<_ScopeChip*> _chips;
  AlertsConsole* _console;
  bool _scrolling;
  QWidget* _row;
  QLayout* _layout;
};

class _KindButton : public OvFocusButton {
 public:
  _KindButton(QString label, int height, std::function<void()> onTap, QWidget* parent = nullptr);
  void set(std::optional<int> count, bool selected);
  QString label() const { return _label; }
  std::optional<int> count() const { return _count; }
  bool selected() const { return _selected; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }

 private:
  QString _label;
  std::optional<int> _count;
  bool _selected = false;
  int _height;
};

class KindFilter : public QWidget {
 public:
  static constexpr int kButtonHeight = 40;
  explicit KindFilter(AlertsConsole* console, QWidget* parent = nullptr);
  void refresh();
  const QList<_KindButton*>& buttons() const { return _buttons; }

 private:
  AlertsConsole* _console;
  QList<_KindButton*> _buttons;
  QList<std::optional<AlertKind>> _kinds;
};
