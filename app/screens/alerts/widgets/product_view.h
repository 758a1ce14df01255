#pragma once
// The blocks of one alert's detail: valid window, instruction, hazard rows, facts,
// narrative, the collapsible raw product and the show-on-map button. HazardTriplet and
// RawProductText hold no screen state: the map's alert detail builds them too.

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPair>
#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "core/instant.h"
#include "state/alerts_console.h"
#include "theme/text_styles.h"
#include "widgets/focus_ring.h"

class QTextEdit;

// A label that shows outside text as plain text, never as rich text.
QLabel* ovPlainLabel(const QString& text, const OvTextStyle& style, bool wrap = true,
                     QWidget* parent = nullptr);
// The alert's colour in the detail: neutral once expired, else its significance colour.
QColor ovDetailColor(const OvAlert& alert, OvInstant now);

class ValidWindowCard : public QFrame {
 public:
  ValidWindowCard(const OvAlert& alert, OvInstant now, bool compact, QWidget* parent = nullptr);
  // "13:52Z → 15:00Z", each end with its day when that is not today ("13:52Z → 5/4 15:00Z"),
  // or empty without an issued time or an end.
  static QString windowText(const OvAlert& alert);
  QString remainingText() const { return _remaining; }
  double progress() const { return _progress; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _k;
  bool _expired;
  QString _remaining;
  double _progress;
  QWidget* _bar;
};

class InstructionCard : public QFrame {
 public:
  InstructionCard(const OvAlert& alert, OvInstant now, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor _k;
};

class HazardTriplet : public QWidget {
 public:
  // The labels in the section label style unless another is given (a narrower column).
  HazardTriplet(const OvAlert& alert, double labelWidth, QWidget* parent = nullptr,
                std::optional<OvTextStyle> labelStyle = std::nullopt);
  // The rows shown: label and text, in order.
  static QList<QPair<QString, QString>> rows(const CapProduct& product);
  int rowCount() const { return _rows; }

 private:
  int _rows = 0;
};

class ProductMeta : public QWidget {
 public:
  ProductMeta(const ScopedAlert& scoped, OvInstant now, int columns, int windowWidth,
              QWidget* parent = nullptr);
  static QList<QPair<QString, QString>> _rows(const ScopedAlert& scoped, OvInstant now);
};

class ProductSection : public QWidget {
 public:
  ProductSection(const QString& title, const QString& text, QWidget* parent = nullptr);
};

class RawProductText : public QWidget {
 public:
  static constexpr int kTurnMs = 140;
  explicit RawProductText(const QString& raw, QWidget* parent = nullptr);
  // Runs of two or more line feeds folded to one.
  static QString folded(const QString& raw);
  // Monospaced 14 with a line 1.7 times that high.
  static OvTextStyle textStyle();
  // The product's text as given.
  const QString& text() const { return _raw; }
  bool expanded() const { return _expanded; }
  void toggle();
  QAbstractButton* header() const { return _header; }
  QTextEdit* view() const { return _view; }

 private:
  QString _raw;
  bool _expanded = false;
  QAbstractButton* _header = nullptr;
  QTextEdit* _view = nullptr;
  double _turn = 0;
  QVariantAnimation _anim;
};

class ShowOnMapButton : public OvFocusButton {
 public:
  static constexpr char32_t kMapIcon = 58138;
  ShowOnMapButton(std::function<void()> onTap, bool wide, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }

 private:
  bool _wide;
  bool _hover = false;
};
