#pragma once
// A screen that only names its destination, with the navigation every screen carries: the
// rail when wide, the drawer behind a menu button when narrow. The frame's tests use it.

#include <QLabel>
#include <QVBoxLayout>
#include <optional>

#include "widgets/nav_scaffold.h"
#include "widgets/screen.h"

class RadarConsole;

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
