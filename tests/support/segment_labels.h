#pragma once
// Whether a segmented control's labels are whole: each shown label's laid-out width in the
// control's face fits the room its segment leaves inside the padding.

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QStringList>

#include "theme/text_scale.h"
#include "theme/text_styles.h"
#include "widgets/settings_controls.h"

// The shown labels that do not fit their segment, as "label (text width > room)".
inline QStringList ovCutSegmentLabels(const OvSegmented& control) {
  const OvSegmentedOptions& o = control.options();
  const QFontMetricsF fm(OvText::control().withSize(o.fontSize * ovTextScale()).font());
  const int pad = o.stacked ? 4 : o.padding;
  const QStringList shown = control.shownLabels();
  const QList<QAbstractButton*> buttons = control.buttons();
  QStringList cut;
  for (qsizetype i = 0; i < buttons.size() && i < shown.size(); ++i) {
    const double room = buttons[i]->width() - 2 * pad - 2;
    const double text = fm.horizontalAdvance(shown[i]);
    if (text > room + 0.5 || buttons[i]->geometry().right() >= control.width())
      cut << QStringLiteral("%1 (%2 > %3)").arg(shown[i]).arg(text).arg(room);
  }
  return cut;
}
