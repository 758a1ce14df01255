/*
 * Builds a settings row out of child labels and changes them in place afterwards. The constructor
 * lays out the icon, the title over the text and the optional chevron, then _style() gives them
 * their styles and colours. setIcon() and setText() touch a label when its value differs, and a
 * theme event runs _style() again, which works from the stored icon tone and title style.
 */
#include "screens/settings/settings_rows.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "theme/colors.h"
#include "widgets/layout_kit.h"
#include "theme/icons.h"
#include "theme/theme_host.h"

namespace {
constexpr char32_t kChevron = 57658;

}  // namespace

SettingsListRow::SettingsListRow(char32_t icon, const QString& title, const QString& text,
                                 std::function<void()> onTap, bool chevron,
                                 std::optional<OvTextStyle> titleStyle, QWidget* parent)
    : OvTapBox(onTap, parent),
      _iconCode(icon),
      _iconColor(OvColors::neutral600()),
      _tappable(bool(onTap)),
      _titleStyle(std::move(titleStyle)) {
  if (!_tappable) {
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
  }
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  _icon = new QLabel(Ph::glyph(icon));
  _icon->setFont(Ph::font(20));
  _icon->setFixedWidth(24);
  _icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  row->addWidget(_icon, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(3);
  _title = ovTextLabel(OvText::rowTitle(), title, true);
  _text = ovTextLabel(OvText::note(), text, true);
  // An empty text is hidden rather than left blank, so the column drops its line and the 3 pixel
  // gap under the title.
  _text->setVisible(!text.isEmpty());
  col->addWidget(_title);
  col->addWidget(_text);
  row->addLayout(col, 1);
  if (chevron) {
    _chevron = new QLabel(Ph::glyph(kChevron));
    _chevron->setFont(Ph::font(16));
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
  }
  // Has to follow addLayout(), which makes the title and text children of this row, so that
  // findChildren() reaches them too. With the attribute set, presses go straight to the row
  // instead of to a label.
  for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  _style();
}

void SettingsListRow::_style() {
  (_titleStyle ? *_titleStyle : OvText::rowTitle().withColor(OvColors::text())).applyTo(_title);
  OvText::note().applyTo(_text);
  ovSetInk(_icon, _iconColor);
  if (_chevron) ovSetInk(_chevron, OvColors::neutral600());
}

void SettingsListRow::setIcon(char32_t icon, const OvToneArg& color) {
  if (icon != _iconCode) _icon->setText(Ph::glyph(icon));
  _iconCode = icon;
  // Two tones can show the same colour under different tokens, so both are compared before the ink
  // is left alone.
  if (color != _iconColor || color.token() != _iconColor.token()) ovSetInk(_icon, color);
  _iconColor = color;
}

void SettingsListRow::setText(const QString& text) {
  if (text == _text->text()) return;
  _text->setText(text);
  _text->setVisible(!text.isEmpty());
}

QString SettingsListRow::title() const { return _title->text(); }
QString SettingsListRow::text() const { return _text->text(); }

void SettingsListRow::paintEvent(QPaintEvent*) {
  if (!_tappable) return;
  QPainter p(this);
  paintHover(p, rect(), 0);
}

bool SettingsListRow::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _style();
  return OvTapBox::event(e);
}
