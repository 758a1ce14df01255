#pragma once
// The two smallest building blocks of every screen: a layout with no margins and a label
// that shows its text as given (never as rich text) in one text style.

#include <QLabel>
#include <QString>
#include <QWidget>

#include "theme/text_styles.h"

template <class L>
L* ovBareLayout(QWidget* w, int spacing) {
  auto* l = new L(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  return l;
}

inline QLabel* ovTextLabel(const OvTextStyle& style, const QString& text = {}, bool wrap = false) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(wrap);
  style.applyTo(l);
  return l;
}

// `box` in the middle of the page, a little above centre. Stretches, not an alignment: an
// aligned box would not get the height its wrapped text needs at its width.
QWidget* ovCentred(QWidget* box);
