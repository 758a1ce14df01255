/*
 * Most of these widgets extend OvTapBox with their own painting and size hints, and a few are
 * plain QWidgets that group or frame others. Those that act on the console keep a bare pointer to
 * it, so the console has to stay alive as long as they use it. State flows one way: a tap goes out
 * through a callback or the console, and refresh() brings the result back into the widget, so a
 * change made elsewhere shows only once refresh() runs.
 */
#pragma once
// The lightning dashboard's building blocks: the controls that change what it measures
// (window, alarm radius, live, cell chip), the site picker as a toolbar popover or a bar
// opening a sheet, the rows both list, and the titled panel frame. Every control acts on
// the lightning console and is refreshed from it; only the popover is its own state.

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/saved_location.h"
#include "theme/text_styles.h"
#include "widgets/line_text.h"
#include "widgets/tap_box.h"

class LightningConsole;
class QHBoxLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

// Whether it is selected is a stored flag, set from outside through setSelectedState and separate
// from the onTap callback.
class SegButton : public OvTapBox {
 public:
  SegButton(const QString& label, bool selected, std::function<void()> onTap, bool stretch,
            int height, bool mono, double radius, QWidget* parent = nullptr);
  void setSelectedState(bool selected);
  bool selectedState() const { return _selected; }
  QString label() const { return _label; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  // Built from rect() at each call, so the ring follows a resize, with the same corner radius the
  // constructor was given.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), _radius}; }

 private:
  QFont labelFont() const;
  QString _label;
  bool _selected;
  bool _stretch;
  int _height;
  bool _mono;
  double _radius;
};

class WindowPicker : public QWidget {
 public:
  static constexpr int kWindows[] = {5, 10, 30, 60};
  WindowPicker(LightningConsole* console, bool stretch, int height, QWidget* parent = nullptr);
  void refresh();
  QList<SegButton*> buttons() const { return _buttons; }

 private:
  LightningConsole* _console;
  QList<SegButton*> _buttons;
};

class RadiusPicker : public QWidget {
 public:
  static constexpr int kRadii[] = {8, 15, 30};
  RadiusPicker(LightningConsole* console, int height, QWidget* parent = nullptr);
  void refresh();
  QList<SegButton*> buttons() const { return _buttons; }

 private:
  LightningConsole* _console;
  QList<SegButton*> _buttons;
};

// 5 px dot that fades between 0.9 and 0.3 while live.
class _PulseDot : public QWidget {
 public:
  explicit _PulseDot(bool live, QWidget* parent = nullptr);
  void setLive(bool live);
  // Both may be called before _controller exists, so neither can count on having an animation to
  // ask.
  bool pulsing() const;
  double opacity() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _live = false;
  QVariantAnimation* _controller = nullptr;  // made at its first use
};

class LivePill : public OvTapBox {
 public:
  LivePill(LightningConsole* console, bool iconForm, int height, QWidget* parent = nullptr);
  void refresh();
  QString label() const;
  QColor ink() const;
  _PulseDot* dot() const { return _dot; }
  QSize sizeHint() const override;
  // Equal to sizeHint, so a layout that honours minimum hints does not squeeze the pill below its
  // full size.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  // Half the current height gives semicircular ends at whatever height the pill gets: a height of
  // 30 gives a radius of 15.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }
  void resizeEvent(QResizeEvent*) override;

 private:
  LightningConsole* _console;
  bool _iconForm;
  int _height;
  bool _live = true;
  _PulseDot* _dot = nullptr;
};

// Unlike its neighbours it knows no console and has no refresh(). Its owner passes the action for
// clearing and has to call setLabel when the text changes.
class CellFilterChip : public OvTapBox {
 public:
  CellFilterChip(const QString& label, std::function<void()> clear, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  QString label() const { return _label; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  // The radius is fixed, so the ends of the ring are full semicircles only when the chip is 28
  // high.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 14}; }

 private:
  QString _label;
};

// "home" for none, else "12.4 mi SW".
QString siteOffsetText(const LightningConsole& console, const SavedLocation& place);

class SiteRow : public OvTapBox {
 public:
  SiteRow(LightningConsole* console, const SavedLocation& place, std::function<void()> onTap,
          bool compact, QWidget* parent = nullptr);
  // The reference points into the row and is good only as long as the row lives; copy the place
  // before doing something that may delete the rows.
  const SavedLocation& place() const { return _place; }
  bool watched() const;
  QString offsetText() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  LightningConsole* _console;
  // A copy, so the row stays usable when the saved places change, but it does not pick up later
  // edits to the place.
  SavedLocation _place;
  bool _compact;
};

// The row of the place watched now, among `rows`.
SiteRow* watchedRow(const QList<SiteRow*>& rows);

// The popover's layer over the whole window: a tap outside the panel closes it.
class _SitePopover : public QWidget {
 public:
  static constexpr int kWidth = 272;
  static constexpr int kBelow = 36;
  _SitePopover(LightningConsole* console, QWidget* anchor, std::function<void()> hide);
  QWidget* panel() const { return _panel; }
  QList<SiteRow*> rows() const;
  void place();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  // Here `watched` is Qt's name for the object whose events are filtered; it has nothing to do
  // with SiteRow::watched().
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Open, it holds the keyboard: Tab goes round its rows.
  bool focusNextPrevChild(bool next) override;

 private:
  // The layer spans the window and can outlast the widget it is placed against. QPointer turns
  // null when the anchor is destroyed, so test it before use.
  QPointer<QWidget> _anchor;
  std::function<void()> _hide;
  QWidget* _panel;
};

class SitePickerButton : public OvTapBox {
 public:
  explicit SitePickerButton(LightningConsole* console, QWidget* parent = nullptr);
  ~SitePickerButton() override;
  void refresh();
  QString label() const;
  _SitePopover* popover() const { return _popover; }
  void _toggle();
  void _show();
  void _hide();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  // Hiding a widget takes only its own children with it, while the popover is a layer over the
  // window. This event is where the button learns that it has left the screen.
  void hideEvent(QHideEvent*) override;

 private:
  LightningConsole* _console;
  // Clears itself when the popover is deleted, so popover() returns null both before one is made
  // and after it is gone.
  QPointer<_SitePopover> _popover;
};

// The bar's counterpart to the popover. It takes neither an anchor nor a callback for closing, so
// it has no say in where it is shown or when it goes.
class _Sheet : public QWidget {
 public:
  explicit _Sheet(LightningConsole* console, QWidget* parent = nullptr);
  QList<SiteRow*> rows() const;
};

class SiteBar : public OvTapBox {
 public:
  explicit SiteBar(LightningConsole* console, QWidget* parent = nullptr);
  void refresh();
  QString label() const;
  QString offsetText() const;
  // Shows the sheet of places over the window.
  static void _open(QWidget* context, LightningConsole* console);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  LightningConsole* _console;
};

// The dashboard's titled panel frame.
class LightningPanel : public QWidget {
 public:
  // These two have the signature the constructor's `fill` expects, so either can be passed by
  // name. The panel stores the function and not a colour, which leaves the lookup to the moment of
  // use.
  static QColor fillStandard();
  static QColor fillQuiet();
  LightningPanel(const std::optional<QString>& title, const std::optional<QString>& meta,
                 QWidget* child, QMargins insets, std::optional<QColor (*)()> fill = std::nullopt,
                 QWidget* parent = nullptr);
  void setTitle(const QString& title);
  void setMeta(const QString& meta);
  QString title() const;  // as given, not upper-cased
  QString meta() const;
  QWidget* child() const { return _child; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // Kept apart from the shown line because upper-casing cannot be undone: "Cells" could not be
  // read back from "CELLS".
  QString _title;
  OvLineText* _titleText = nullptr;
  OvLineText* _metaText = nullptr;
  QWidget* _child;
  std::optional<QColor (*)()> _fill;
};
