#pragma once
// The slide-in navigation of the narrow layouts: account header with the theme
// toggle, the destinations in their groups, and feed trouble.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "state/destination.h"

class OvAuth;
class QAbstractButton;
class OvNavRow;
class OvThemeToggle;
class RadarConsole;
class QVBoxLayout;

class OvDrawer : public QWidget {
  Q_OBJECT
 public:
  using SelectAction = std::function<void(OvDestination)>;
  static constexpr int kWidth = 286;

  OvDrawer(RadarConsole* console, SelectAction select, int warningCount, QWidget* parent = nullptr);

  void setWarningCount(int count);

  // Parts, for tests and screenshots.
  QAbstractButton* header() const { return _header; }
  OvNavRow* row(OvDestination d) const;
  OvThemeToggle* themeToggle() const { return _toggle; }
  QString accountTitle() const;
  QString accountSubtitle() const;
  QStringList troubleTexts() const { return _troubleTexts; }

 signals:
  // The drawer wants to be closed (before it opens the account).
  void closeRequested();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  void resolveAccount();
  bool signedIn() const;

  QPointer<RadarConsole> _console;
  SelectAction _select;
  int _warningCount;
  QPointer<OvAuth> _auth;
  QMetaObject::Connection _authConnection;
  QAbstractButton* _header;
  OvThemeToggle* _toggle;
  QList<OvNavRow*> _rows;
  QWidget* _troubleBlock;
  QVBoxLayout* _troubleList;
  QStringList _troubleTexts;
};

// Covers its parent: the scrim and the drawer sliding in from the left edge.
// Tapping the scrim or pressing Escape closes it. While open it holds the Tab cycle as a dialog
// does; closing hands the focus back to the button that opened it (with its ring after a key).
class OvDrawerOverlay : public QWidget {
  Q_OBJECT
 public:
  explicit OvDrawerOverlay(QWidget* parent);
  void setDrawer(OvDrawer* drawer);
  OvDrawer* drawer() const { return _drawer; }
  bool isOpen() const { return _open; }
  // `opener`: where the focus goes back when it closes (none: the focus before it opened).
  void open(QWidget* opener = nullptr);
  void close();
  // Finishes the slide at once (for screenshots and tests).
  void settle();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void place();

  QPointer<OvDrawer> _drawer;
  class QVariantAnimation* _anim;
  double _t = 0;  // 0 closed, 1 open
  bool _open = false;
  QPointer<QWidget> _opener;
};
