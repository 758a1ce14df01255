/*
 * Derives a complete application theme from a palette and installs it in Qt. ovTheme only fills a
 * value and touches no global state; ovApplyTheme then hands its palette, font and style sheet to
 * QApplication. The same colours go into both the QPalette and the style sheet, so a changed
 * colour role usually has to be changed in both places.
 */
#include "theme/theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

#include "theme/fonts.h"
#include "theme/text_styles.h"

namespace {
QString css(const QColor& c) {
  // Alpha is written on the 0 to 255 scale: a fill at 0.97 appears as 247.
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

// Fusion underneath, with the pointer resting 600 ms before a tooltip shows.
class OvStyle : public QProxyStyle {
 public:
  // The proxy style takes ownership of the Fusion style it wraps.
  OvStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    // Only this hint is answered here; the rest fall through to Fusion.
    if (hint == SH_ToolTip_WakeUpDelay) return 600;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};
}  // namespace

OvTheme ovTheme(const OvPalette& p) {
  OvTheme t;
  t.brightness = p.brightness;
  // Fixed for both palettes, with the same value as OvSignificance::kWarning.
  t.errorColor = QColor::fromRgba(0xFFF04A46);
  // Set before the palette and style sheet below, which both read it.
  t.selection = ovWithAlpha(p.accent, 0.3);
  t.drawerBackground = p.surface;
  t.drawerScrim = p.scrim;

  QPalette& q = t.palette;
  // Inactive gets the same colours as Active, so a window looks the same when it loses focus.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    q.setColor(group, QPalette::Window, p.bg);
    q.setColor(group, QPalette::WindowText, p.text);
    q.setColor(group, QPalette::Base, p.surface);
    q.setColor(group, QPalette::AlternateBase, p.well);
    q.setColor(group, QPalette::Text, p.text);
    q.setColor(group, QPalette::Button, p.surface);
    q.setColor(group, QPalette::ButtonText, p.text);
    q.setColor(group, QPalette::BrightText, p.onAccent);
    q.setColor(group, QPalette::Highlight, t.selection);
    q.setColor(group, QPalette::HighlightedText, p.text);
    q.setColor(group, QPalette::ToolTipBase, ovWithAlpha(p.surface, 0.97));
    q.setColor(group, QPalette::ToolTipText, p.neutral300);
    q.setColor(group, QPalette::PlaceholderText, p.neutral600);
    q.setColor(group, QPalette::Link, p.accent);
    q.setColor(group, QPalette::LinkVisited, p.secondary);
    q.setColor(group, QPalette::Light, p.neutral700);
    q.setColor(group, QPalette::Midlight, p.neutral800);
    q.setColor(group, QPalette::Mid, p.neutral800);
    q.setColor(group, QPalette::Dark, p.neutral900);
    q.setColor(group, QPalette::Shadow, p.shadow);
  }
  // These must follow the loop, which gives the disabled group the normal text colour as well.
  q.setColor(QPalette::Disabled, QPalette::Text, p.neutral700);
  q.setColor(QPalette::Disabled, QPalette::WindowText, p.neutral700);
  q.setColor(QPalette::Disabled, QPalette::ButtonText, p.neutral700);

  t.font = QFont(OvText::kSans);
  // Pixel rather than point size, so the screen's DPI setting does not change it.
  t.font.setPixelSize(14);

  t.snackBar.background = p.menuFill();
  t.snackBar.actionText = p.accent300;
  t.snackBar.contentText = p.text;
  t.snackBar.border = p.neutral800;
  t.snackBar.closeIcon = p.neutral400;
  t.snackBar.contentFont = QFont(OvText::kSans);
  t.snackBar.contentFont.setPixelSize(15);

  // The first arg call fills %1 to %9, the most one call takes, and the second fills %10 and %11.
  // The inserted colours contain no percent sign, so the second call cannot mistake them for
  // places. A new colour goes at the end as %12, in the second call; %3 serves as border and
  // scroll handle alike.
  t.styleSheet =
      QStringLiteral(
          "QToolTip { background-color: %1; color: %2; border: 1px solid %3;"
          " border-radius: 4px; padding: 4px 8px; font-family: \"IBM Plex Sans\";"
          " font-size: 14px; }"
          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
          "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }"
          "QScrollBar::handle { background: %3; border-radius: 2px; margin: 2px; }"
          "QScrollBar::handle:vertical { min-height: 24px; }"
          "QScrollBar::handle:horizontal { min-width: 24px; }"
          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
          "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
          "QMenu { background-color: %4; color: %5; border: 1px solid %3; padding: 4px; }"
          "QMenu::item { padding: 6px 16px; border-radius: 4px; }"
          "QMenu::item:selected { background-color: %6; color: %7; }"
          "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {"
          " background-color: %8; color: %5; border: 1px solid %3; border-radius: 8px;"
          " padding: 4px 8px; selection-background-color: %9; selection-color: %5; }"
          "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
          " QComboBox:focus { border-color: %10; }"
          "QPushButton { background-color: %8; color: %5; border: 1px solid %3;"
          " border-radius: 8px; padding: 6px 14px; }"
          "QPushButton:hover { background-color: %6; }"
          "QDialog { background-color: %11; }")
          .arg(css(ovWithAlpha(p.surface, 0.97)), css(p.neutral300), css(p.neutral800),
               css(p.menuFill()), css(p.text), css(p.accentRow()), css(p.accent200),
               css(p.controlFill()), css(t.selection))
          .arg(css(p.accent), css(p.surface));
  return t;
}

void ovApplyTheme(const OvTheme& theme) {
  ovLoadFonts();
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  // Under a plain QCoreApplication, or with no application at all, only the font loading above
  // takes effect.
  if (!app) return;
  static bool styled = false;
  // The style is installed once per process, and QApplication owns it from then on. Later theme
  // changes replace just the palette, font and style sheet.
  if (!styled) {
    QApplication::setStyle(new OvStyle);
    styled = true;
  }
  QApplication::setPalette(theme.palette);
  QApplication::setFont(theme.font);
  // Setting the sheet restyles existing widgets; the followers made by ovOnTheme react to that and
  // put their own colours back.
  app->setStyleSheet(theme.styleSheet);
}
