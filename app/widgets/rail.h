#pragma once
// The collapsible navigation rail at the left edge of every wide layout: the
// destinations in their groups, feed trouble, and the account entry.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "state/destination.h"

class QLabel;
class QVariantAnimation;
class OvAuth;
class OvNavRow;
class RadarConsole;

class OvRail : public QWidget {
  Q_OBJECT
 public:
  using SelectAction = std::function<void(OvDestination)>;

  static constexpr int kCollapsedWidth = 58;
  static constexpr int kExpandedWidth = 208;
  static constexpr int kToggleHeight = 46;
  static constexpr int kRowHeight = 42;
  static constexpr int kAccountHeight = 48;
  static constexpr int kIconSize = 19;
  static constexpr int kWidthMs = 200;
  static constexpr int kFadeMs = 180;

  // Absent counts as no warnings.
  OvRail(RadarConsole* console, SelectAction select, std::optional<int> warningCount = {},
         QWidget* parent = nullptr);

  bool expanded() const { return _expanded; }
  void setExpanded(bool expanded);
  void setWarningCount(std::optional<int> count);
  // Finishes running animations at once (for screenshots and tests).
  void settle();

  // Parts, for tests and screenshots.
  OvNavRow* toggleRow() const { return _toggle; }
  OvNavRow* row(OvDestination d) const;
  OvNavRow* accountRow() const { return _account; }
  QWidget* troubleLine() const { return _trouble; }
  QList<QWidget*> groupLabels() const { return _groupLabels; }

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh();
  void resolveAccount();
  void applyProgress();

  QPointer<RadarConsole> _console;
  SelectAction _select;
  std::optional<int> _warningCount;
  QPointer<OvAuth> _auth;
  QMetaObject::Connection _authConnection;
  bool _expanded = false;
  double _width = kCollapsedWidth;  // animated
  double _fade = 0;                 // animated opacity of labels
  QVariantAnimation* _widthAnim;
  QVariantAnimation* _fadeAnim;

  QWidget* _content;
  OvNavRow* _toggle;
  QList<OvNavRow*> _rows;
  QList<QWidget*> _groupLabels;
  QWidget* _trouble;
  OvNavRow* _account;
};
