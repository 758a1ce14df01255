#pragma once
// The alert polygons' pane: which alert kinds the map draws and lists, and which hazard types
// it leaves out, with how many alerts in view fall under each. It edits the console's type
// filter and refreshes in place when the console or the filter notifies.

#include <QAbstractButton>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "models/alert_kind.h"
#include "widgets/tap_box.h"

class PaneChip;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;
class RadarConsole;
struct OvHazardCategory;
struct OvHazard;

// The figures of one pass over the alerts in view.
struct AlertTypeCounts {
  int total = 0;
  int shown = 0;
  QHash<QString, int> byKey;  // alerts of a shown kind, by hazard key, hidden or not
  int of(const QStringList& keys) const;
};

// The caret at a category row's end: a quarter turn while the category is open.
class _Twisty : public QWidget {
 public:
  static constexpr int kTurnMs = 120;
  explicit _Twisty(QWidget* parent = nullptr);
  void setOpen(bool open);
  bool open() const { return _open; }
  double turn() const { return _turn; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool _open = false;
  double _turn = 0;
  QVariantAnimation* _animation;
};

// A 20 × 20 tristate box.
class _TypeBox : public OvFocusButton {
 public:
  explicit _TypeBox(std::function<void()> onTap, QWidget* parent = nullptr);
  void setState(Qt::CheckState state);
  Qt::CheckState state() const { return _state; }
  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }
  void nextCheckState() override {}

 private:
  Qt::CheckState _state = Qt::Unchecked;
};

// A row of the menu: box, label, count and, on category rows, the twisty. Without its own
// tap action a tap anywhere does what the box does.
class _Row : public OvTapBox {
 public:
  _Row(const QString& label, int indent, int maxLines, std::function<void()> onBox,
       std::function<void()> onRow, bool twisty, QWidget* parent = nullptr);
  void setState(Qt::CheckState state, int count, const QColor& ink);
  void setLabelStyle(double size, int weight, double spacing, bool serif);
  QString label() const { return _label; }
  int count() const { return _count; }
  QColor ink() const { return _ink; }
  _TypeBox* box() const { return _box; }
  _Twisty* twisty() const { return _twisty; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 4}; }
  void resizeEvent(QResizeEvent*) override;

 private:
  QRectF _labelBox(int width) const;
  const QFont& _font() const;
  const QStringList& _linesAt(double width) const;
  QString _label;
  int _indent;
  int _maxLines;
  _TypeBox* _box;
  _Twisty* _twisty = nullptr;
  int _count = 0;
  QColor _ink;
  double _size = 14;
  int _weight = 400;
  double _spacing = 0;
  bool _serif = false;
  mutable std::optional<QFont> _fontCache;
  mutable QStringList _lines;
  mutable double _linesWidth = -1;
};

class AlertTypeMenu : public QWidget {
 public:
  explicit AlertTypeMenu(RadarConsole* console, QWidget* parent = nullptr);
  // One pass over the console's alerts in view.
  static AlertTypeCounts _counts(const RadarConsole& console);
  // The status line for these figures.
  static QString _status(const RadarConsole& console, const AlertTypeCounts& counts);
  void refresh();
  void toggleCategory(const QString& key);

  const std::set<QString>& openCategories() const { return _open; }
  std::vector<PaneChip*> kindChips() const { return _kinds; }
  _Row* categoryRow(const QString& key) const;
  _Row* groupRow(const QString& key) const;
  _Row* hazardRow(const QString& key) const;
  QLabel* statusLabel() const { return _statusLabel; }
  QAbstractButton* showAll() const { return _showAll; }

 private:
  struct Category {
    const OvHazardCategory* category;
    _Row* master;
    QWidget* body = nullptr;  // built when first opened
  };
  void _buildBody(Category& c);
  void _refreshRows(Category& c, const AlertTypeCounts& counts);

  QPointer<RadarConsole> _console;
  std::set<QString> _open;
  std::vector<PaneChip*> _kinds;
  QVBoxLayout* _column;
  std::vector<Category> _categories;
  QHash<QString, _Row*> _groupRows;
  QHash<QString, _Row*> _hazardRows;
  QLabel* _statusLabel;
  QAbstractButton* _showAll;
};
