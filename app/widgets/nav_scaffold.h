#pragma once
// The navigation around a screen's content: the rail at the left from 900 logical
// pixels of width, below that a top bar whose menu button opens the drawer.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/destination.h"

class OvDrawerOverlay;
class OvRail;
class RadarConsole;

class OvNavScaffold : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 900;
  static constexpr int kTopBarHeight = 52;

  OvNavScaffold(RadarConsole* console, std::optional<int> warningCount, QWidget* content,
                QWidget* parent = nullptr);

  bool wide() const { return _wide; }
  OvRail* rail() const { return _rail; }
  OvDrawerOverlay* drawer() const { return _overlay; }
  QWidget* content() const { return _content; }
  void openDrawer();

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void layoutFor(bool wide);

  QPointer<RadarConsole> _console;
  std::optional<int> _warningCount;
  QWidget* _content;
  QWidget* _topBar;
  OvRail* _rail;
  OvDrawerOverlay* _overlay;
  bool _wide = true;
};
