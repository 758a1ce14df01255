#pragma once
// One entry of the navigation rail or drawer: icon, label and an optional badge,
// painted from the design tokens.

#include <array>
#include <optional>

#include "widgets/focus_ring.h"

// The glyphs of the six destinations, in their order, and of the account row.
inline constexpr std::array<char32_t, 6> kOvNavIcons{0xE2C2, 0xE31A, 0xE4E0,
                                                     0xE2DE, 0xE316, 0xE272};
inline constexpr char32_t kOvNavAccountIcon = 0xE4C4;

class OvNavRow : public OvFocusButton {
  Q_OBJECT
 public:
  enum class Look { rail, drawer };

  OvNavRow(Look look, char32_t icon, const QString& label, QWidget* parent = nullptr);

  void setLabel(const QString& label);
  QString label() const { return _label; }
  void setBadge(std::optional<QString> badge);
  std::optional<QString> badge() const { return _badge; }
  void setSelected(bool selected);
  bool isSelected() const { return _selected; }
  // Rail only: how visible the label and badge are (0 while collapsed).
  void setLabelOpacity(double opacity);
  void setRowHeight(int height);
  void setIconSize(int size) {
    _iconSize = size;
    update();
  }
  // Rail only: the x of the icon's centre (half the collapsed width).
  void setIconCentre(int x) {
    _iconCentre = x;
    update();
  }
  void setIconColour(std::optional<QColor> c) {
    _iconColour = c;
    update();
  }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  // The selected mark follows the destination, never a click.
  void nextCheckState() override {}
  OvRingShape focusRingShape() const override;

 private:
  void updateAccessibleName();

  Look _look;
  char32_t _icon;
  QString _label;
  std::optional<QString> _badge;
  std::optional<QColor> _iconColour;
  bool _selected = false;
  bool _hover = false;
  double _labelOpacity = 1.0;
  int _height;
  int _iconSize;
  int _iconCentre = 29;
};

// The small count pill after a label.
void ovPaintBadge(class QPainter& p, const QRectF& box, const QString& text);
QSizeF ovBadgeSize(const QString& text);
