#pragma once
// The two smallest building blocks of every screen: a layout with no margins and a label
// that shows its text as given (never as rich text) in one text style.

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <array>
#include <utility>

#include "theme/text_styles.h"

template <class L>
L* ovBareLayout(QWidget* w, int spacing) {
  auto* l = new L(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

// A word-wrapped label that remembers its heights for the last few widths: a layout pass asks
// for them many times over, and each answer lays the whole text out again.
class OvWrapLabel : public QLabel {
 public:
  using QLabel::QLabel;
  int heightForWidth(int width) const override;

 private:
  struct Key {
    QString text;
    QFont font;
    QMargins margins;
    int margin = 0;
    int indent = 0;
    bool wrap = false;
    bool operator==(const Key&) const = default;
  };
  mutable Key _key;
  mutable std::array<std::pair<int, int>, 4> _heights{};  // width, height; width 0 unused
  mutable std::size_t _next = 0;
};

inline QLabel* ovTextLabel(const OvTextStyle& style, const QString& text = {}, bool wrap = false) {
  QLabel* l = wrap ? new OvWrapLabel(text) : new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  style.applyTo(l);
  return l;
}

// `box` in the middle of the page, a little above centre. Stretches, not an alignment: an
// aligned box would not get the height its wrapped text needs at its width.
QWidget* ovCentred(QWidget* box);
