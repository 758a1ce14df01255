#pragma once
// The radar choices shared by the radar pane and the radar site dialog: a selectable row of
// one choice, and the Level II tilt chooser with a chip per elevation cut.

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "data/level2/sweep_store.h"
#include "widgets/tap_box.h"

class OvFlowLayout;
class OvLineText;
class QVariantAnimation;
class RadarConsole;

// What one choice row shows.
struct RadarChoice {
  QString label;
  QString note;
  QString code;
  bool selected = false;
  bool enabled = true;
  // Given: the row shows a check box and reports itself checked or not instead of selected.
  std::optional<bool> checked = std::nullopt;
  friend bool operator==(const RadarChoice&, const RadarChoice&) = default;
};

// One selectable row: label, a note of a few lines and a short code at the right end. A
// selected row has an accent bar at its left edge and a faint accent fill.
class RadarChoiceRow : public OvTapBox {
 public:
  RadarChoiceRow(RadarChoice choice, std::function<void()> onPress, QMargins padding = {},
                 int noteLines = 4, QWidget* parent = nullptr);

  // Refreshes the row in place.
  void setChoice(const RadarChoice& choice);
  const RadarChoice& choice() const { return _choice; }
  int noteLines() const { return _noteLines; }
  // Whether the selection fill has reached its end.
  bool settled() const;
  // The note as painted at the row's width (cut with an ellipsis).
  QString shownNote() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override {
    return {QRectF(rect()).marginsRemoved(QMarginsF(_padding)), 0};
  }
  void nextCheckState() override {}

 private:
  void _announce();
  QRectF _textBox(int width) const;
  double _codeWidth() const;

  RadarChoice _choice;
  std::function<void()> _onPress;
  QMargins _padding;
  int _noteLines;
  QVariantAnimation* _fade;
  double _fill = 0;  // 0 unselected … 1 selected
};

// One elevation cut of the tilt chooser.
class _TiltChip : public OvTapBox {
 public:
  static constexpr int kWidth = 44;
  _TiltChip(RadarCut cut, bool selected, std::function<void()> onPress, QWidget* parent = nullptr);
  // Measured elevation, else the pattern's, else 0, with one decimal and "°".
  static QString _label(const RadarCut& cut);
  QString label() const { return _label(_cut); }
  const RadarCut& cut() const { return _cut; }
  bool selected() const { return _selected; }
  void setSelected(bool selected);
  QSize sizeHint() const override { return {kWidth, 30}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 6}; }
  void nextCheckState() override {}

 private:
  RadarCut _cut;
  bool _selected;
};

// The Level II tilt chooser: "Tilt" with how many cuts the volume has, then a chip per cut,
// the held cut's selected. It follows the console while shown.
class RadarTilts : public QWidget {
 public:
  static inline const QString kWaiting =
      QStringLiteral("Waiting for the volume to say which cuts it has");
  explicit RadarTilts(RadarConsole* console, QMargins insets = {}, QWidget* parent = nullptr);

  void refresh();
  QString note() const;
  std::vector<_TiltChip*> chips() const { return _chips; }

 private:
  QPointer<RadarConsole> _console;
  OvLineText* _note;
  QWidget* _chipBox;
  OvFlowLayout* _flow;
  std::vector<_TiltChip*> _chips;
  std::vector<RadarCut> _shown;
};
