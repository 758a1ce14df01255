#pragma once
// The wizard step on which the spotter says what was seen: the most reported kinds first,
// the rest behind a button, and in the wide layout a search over labels and short hints
// (Enter takes the first match). Choosing a kind moves straight on to the details.

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "models/event_type.h"
#include "screens/spotter/report_kit.h"

class OvReportWizard;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// One kind: icon, label and short hint (under the label when compact, beside it when full).
class _TypeRow : public _ReportTappable {
 public:
  static constexpr int kMinHeight = 54;
  _TypeRow(OvEventType type, bool selected, std::function<void()> action, bool compact,
           QWidget* parent = nullptr);
  OvEventType type() const { return _type; }
  bool selected() const { return _selected; }
  bool compact() const { return _compact; }
  QColor borderColor() const;
  QColor iconColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OvEventType _type;
  bool _selected;
  bool _compact;
};

// A smaller tile of one of the further kinds.
class _TypeTile : public _ReportTappable {
 public:
  static constexpr int kMinHeight = 52;
  _TypeTile(OvEventType type, bool selected, std::function<void()> action,
            QWidget* parent = nullptr);
  OvEventType type() const { return _type; }
  bool selected() const { return _selected; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  OvEventType _type;
  bool _selected;
};

// "More types (16): snow, ice, fog, fire, other" in a dashed outline.
class _MoreButton : public _ReportTappable {
 public:
  _MoreButton(int count, std::function<void()> action, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The kinds matching a search, in the given order: label or short hint contains the
// trimmed, lower-cased query; an empty query matches all.
std::vector<OvEventType> ovMatchingTypes(const std::vector<OvEventType>& order,
                                         const QString& query);

class WhatStep : public QWidget {
 public:
  WhatStep(OvReportWizard* wizard, QMargins insets, bool wide, QWidget* parent = nullptr);

  bool wide() const { return _wide; }
  ReportHeadline* headline() const { return _headline; }
  QLineEdit* search() const { return _search; }  // null in the narrow layout
  bool moreShown() const { return _moreShown.value_or(false); }
  // What the body shows now (rebuilt on every change).
  ReportLabel* matchesLabel() const { return _matchesLabel; }
  QList<_TypeRow*> rows() const { return _rows; }
  QList<_TypeTile*> tiles() const { return _tiles; }
  _MoreButton* moreButton() const { return _more; }
  QLabel* noMatch() const { return _noMatch; }

  void refresh();

 private:
  void _choose(OvEventType type);
  void _submit();
  QWidget* _buildResults(const QString& query);
  QWidget* _buildSections();

  QPointer<OvReportWizard> _wizard;
  bool _wide;
  std::optional<bool> _moreShown;
  QScrollArea* _scroll;
  QVBoxLayout* _column;
  ReportHeadline* _headline;
  QLineEdit* _search = nullptr;
  QWidget* _body = nullptr;
  ReportLabel* _matchesLabel = nullptr;
  QLabel* _noMatch = nullptr;
  QList<_TypeRow*> _rows;
  QList<_TypeTile*> _tiles;
  // The type whose control held the focus, and whether ringed: it goes to that type's new one.
  std::optional<std::pair<OvEventType, bool>> _refocus;
  _MoreButton* _more = nullptr;
};
