#pragma once
// Stand-ins: one placeholder page per destination, made with the arguments the
// real screen takes, until that screen lands.

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "core/instant.h"
#include "state/alert_arrivals.h"
#include "data/saved_locations.h"
#include "widgets/drawer.h"
#include "widgets/nav_scaffold.h"
#include "widgets/rail.h"
#include "widgets/screen.h"

class RadarConsole;
class SettingsConsole;

// The page carries the navigation every screen carries: the rail when wide, the
// drawer behind a menu button when narrow.
class OvPlaceholderScreen : public OvScreen {
  Q_OBJECT
 public:
  // `content` (when given) is shown in place of the title.
  OvPlaceholderScreen(const QString& title, RadarConsole* radar, std::optional<int> warningCount,
                      QWidget* parent = nullptr, QWidget* content = nullptr)
      : OvScreen(parent), _title(new QLabel(title)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    _title->setAlignment(Qt::AlignCenter);
    _title->setTextFormat(Qt::PlainText);
    QFont f = _title->font();
    f.setPixelSize(28);
    _title->setFont(f);
    if (content) _title->hide();
    _nav = new OvNavScaffold(radar, warningCount, content ? content : _title);
    if (content) _title->setParent(this);
    l->addWidget(_nav);
    if (warningCount) setWarningCount(*warningCount);
  }
  QString title() const { return _title->text(); }
  int warningCount() const { return _warningCount; }
  void setWarningCount(int n) override {
    _warningCount = n;
    _nav->setWarningCount(n);
  }
  OvNavScaffold* nav() const { return _nav; }

 private:
  QLabel* _title;
  OvNavScaffold* _nav;
  int _warningCount = 0;
};

class SettingsScreen : public OvPlaceholderScreen {
  Q_OBJECT
 public:
  SettingsScreen(SettingsConsole* preferences, RadarConsole* radar, int warningCount)
      : OvPlaceholderScreen(QStringLiteral("Settings"), radar, warningCount),
        preferences(preferences),
        radar(radar) {}
  SettingsConsole* preferences;
  RadarConsole* radar;
};
