#pragma once

#include <QString>
#include <QWidget>

#include "theme/text_styles.h"

// One line of plain text in a text style, cut with an ellipsis when narrower than its text;
// it asks for its text's width but shrinks to nothing.
class OvLineText : public QWidget {
 public:
  explicit OvLineText(OvTextStyle style, const QString& text = {},
                      Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                      QWidget* parent = nullptr);
  void setText(const QString& text);
  void setStyle(const OvTextStyle& style);
  void setColor(const QColor& color);
  void setColor(const OvTone& color);
  QString text() const { return _text; }
  const OvTextStyle& style() const { return _style; }
  // What fits, as painted.
  QString shown() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  OvTextStyle _style;
  QString _text;
  Qt::Alignment _align;
};
