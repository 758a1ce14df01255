#pragma once
// Every screen's 900-pixel switch, on its own width: from 900 logical pixels the rail and
// the wide content, below that the narrow content with the drawer (and, if asked, a top
// bar whose menu button opens it).

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/destination.h"

class OvDrawerOverlay;
class OvRail;
class RadarConsole;

// Marks `button` as the one that opens the drawer in a narrow layout: the drawer hands the focus
// back to it when it closes, and after a destination picked in the drawer by a key, the next
// screen gives its own menu button the focus and the ring.
void ovMarkMenuButton(QWidget* button);

class OvNavScaffold : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideFrom = 900;
  static constexpr int kTopBarHeight = 52;

  // Makes the content of one layout; called once per crossing of 900 (and for the first).
  using LayoutFactory = std::function<QWidget*(bool wide)>;

  // One content for both layouts, with the top bar when narrow (the stand-in screens).
  OvNavScaffold(RadarConsole* console, std::optional<int> warningCount, QWidget* content,
                QWidget* parent = nullptr);
  // A content per layout; no top bar unless asked (a screen header calls openDrawer()).
  // A warning count of none shows no badge on the rail.
  OvNavScaffold(RadarConsole* console, std::optional<int> warningCount, LayoutFactory factory,
                bool topBar = false, QWidget* parent = nullptr);

  bool wide() const { return _wide; }
  // The flag the narrow layout hands its parts.
  bool compact() const { return !_wide; }
  void setWarningCount(int count);
  OvRail* rail() const { return _rail; }
  OvDrawerOverlay* drawer() const { return _overlay; }
  QWidget* content() const { return _content; }
  // The shown menu button of the narrow layout (ovMarkMenuButton), or null.
  QWidget* menuButton() const;
  void openDrawer();

 signals:
  // After a crossing, once the new content is in place and before the old one goes: shared
  // children (one map view) move into the new content here.
  void wideChanged(bool wide);

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void layoutFor(bool wide);
  void build(RadarConsole* console, std::optional<int> warningCount, bool topBar);
  // A row of the rail or the drawer used by a key hands the focus on to the next screen's
  // matching control (see nav_scaffold.cpp).
  void carryFocus(bool toRailAccount);
  void takeCarriedFocus(int triesLeft);

  QPointer<RadarConsole> _console;
  std::optional<int> _warningCount;
  LayoutFactory _factory;
  QPointer<QWidget> _content;
  QWidget* _topBar = nullptr;
  OvRail* _rail;
  OvDrawerOverlay* _overlay;
  bool _wide = true;
  bool _built = false;
};
