#pragma once
// The reading panel of one alert on the radar map: its grading in plain words, event and
// headline, the facts, what to do, the hazard detail and the raw product, and a way to the
// places screen. The same panel stands in the wide layout's card and in the phone sheet.

#include <QAbstractButton>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "models/alert.h"
#include "screens/alerts/widgets/product_view.h"
#include "widgets/focus_ring.h"

class QScrollArea;

// One grading phrase as a pill; the strong one is drawn in the alert's ink.
class _GradingChip : public QWidget {
  Q_OBJECT
 public:
  _GradingChip(const QString& text, bool strong, const QColor& ink, QWidget* parent = nullptr);
  QString text() const { return _text; }
  bool strong() const { return _strong; }
  QColor ink() const { return _ink; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
  bool _strong;
  QColor _ink;
};

class _CloseButton : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr char32_t kGlyph = 58614;
  explicit _CloseButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
};

class _NotifyButton : public OvFocusButton {
  Q_OBJECT
 public:
  explicit _NotifyButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The palette's background when dark, white when light.
  static QColor textColor();

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
};

class AlertDetail : public QWidget {
  Q_OBJECT
 public:
  AlertDetail(const OvAlert& alert, std::function<void()> onClose, std::function<void()> onNotify,
              bool compact, QWidget* parent = nullptr);

  // The same alert read afresh: the panel is rebuilt only when what it shows changed, and the
  // raw text stays as open as it was.
  void setAlert(const OvAlert& alert);
  const OvAlert& alert() const { return _alert; }
  bool compact() const { return _compact; }

  // Severity, urgency and certainty phrases found in their tables, in that order; the first
  // of them is the strong one only when it is the severity's.
  static QStringList _gradingPhrases(const OvAlert& alert);
  static bool _severityGraded(const OvAlert& alert);
  // The fact rows, label and value.
  static QList<QPair<QString, QString>> _facts(const OvAlert& alert);

  QList<_GradingChip*> chips() const;
  QString eventText() const;
  QString headlineText() const;  // empty without a headline
  // The section headings shown, in order ("WHAT TO DO", "HAZARD DETAIL").
  QStringList headings() const;
  HazardTriplet* triplet() const { return _triplet; }
  QLabel* narrative() const { return _narrative; }
  RawProductText* raw() const { return _raw; }
  _CloseButton* closeButton() const { return _close; }
  _NotifyButton* notifyButton() const { return _notify; }
  QScrollArea* scroll() const { return _scroll; }

 private:
  void build();
  static QString signature(const OvAlert& alert);

  OvAlert _alert;
  std::function<void()> _onClose;
  std::function<void()> _onNotify;
  bool _compact;
  QScrollArea* _scroll;
  QPointer<QWidget> _content;
  QPointer<QLabel> _event;
  QPointer<QLabel> _headline;
  QPointer<HazardTriplet> _triplet;
  QPointer<QLabel> _narrative;
  QPointer<RawProductText> _raw;
  QPointer<_CloseButton> _close;
  QPointer<_NotifyButton> _notify;
  QStringList _headings;
};
