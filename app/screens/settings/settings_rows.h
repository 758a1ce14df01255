#pragma once
// The row the settings sections list things with: an icon, a title over a text and, when it
// leads somewhere, a chevron; tappable when given an action. Texts are set in place.

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

#include "theme/text_styles.h"
#include "widgets/tap_box.h"

class QLabel;
class OvLineText;

class SettingsListRow : public OvTapBox {
  Q_OBJECT
 public:
  // `titleStyle` none: the row title style in the text colour.
  SettingsListRow(char32_t icon, const QString& title, const QString& text,
                  std::function<void()> onTap = {}, bool chevron = false,
                  std::optional<OvTextStyle> titleStyle = std::nullopt, QWidget* parent = nullptr);

  void setIcon(char32_t icon, const OvToneArg& color);
  void setText(const QString& text);
  QString title() const;
  QString text() const;
  char32_t icon() const { return _iconCode; }
  QColor iconColor() const { return _iconColor; }

 protected:
  void paintEvent(QPaintEvent*) override;
  // Rounded as the corners of the group the rows stand in.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  bool event(QEvent* e) override;

 private:
  void _style();

  char32_t _iconCode;
  OvTone _iconColor;
  bool _tappable;
  std::optional<OvTextStyle> _titleStyle;
  QLabel* _icon;
  QLabel* _title;
  QLabel* _text;
  QLabel* _chevron = nullptr;
};
