#pragma once
// The radar site dialog: what one radar can draw (its single-site products and the Level II
// moments), its feed and tilts, and "Draw this radar". The pick is the dialog's own; the rows
// and the tilt section follow the radar console while it is open.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <variant>
#include <vector>

#include "data/level2/notice.h"
#include "data/radar_catalog.h"

class OvLineText;
class QLabel;
class QAbstractButton;
class QVBoxLayout;
class RadarChoiceRow;
class RadarConsole;
class RadarTilts;
class _RoundButton;

// The dialog becomes a full-window page below this window width.
inline constexpr int kSiteDialogNarrowBelow = 860;

// What the dialog would draw: nothing, a tile product or a Level II choice.
using RadarSitePick = std::variant<std::monostate, RadarProduct, Level2Product>;

class RadarSiteDialog : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kTerminalNote = QStringLiteral(
      "A terminal radar does not produce the Archive II stream the Level II feed carries, so only "
      "the IEM terminal products exist here. For raw Level II, pick the WSR-88D covering the same "
      "airport.");
  static inline const QString kNothingToDraw = QStringLiteral(
      "The radar Worker is serving no single-site products right now, so there is nothing to draw "
      "from this radar.");
  static inline const QString kOneTilt = QStringLiteral(
      "IEM serves one elevation per product, so the product above is the tilt. Level II is where "
      "the tilt becomes a choice.");
  static inline const QString kNoSweepYet = QStringLiteral(
      "No sweep has been decoded from this radar yet, so there is no list of elevations to pick "
      "from. It draws whichever the first volume carries, and every cut it has appears in the "
      "radar pane as it lands.");

  RadarSiteDialog(RadarConsole* console, RadarSite site, bool narrow, QWidget* parent = nullptr);

  const RadarSite& site() const { return _site; }
  bool narrow() const { return _narrow; }
  const RadarSitePick& pick() const { return _pick; }
  // The first pick: the drawn product on the drawn radar, else the network's first product,
  // else Level II reflectivity when offered and signed in.
  RadarSitePick _opening() const;
  bool _level2Offered() const;

  std::vector<RadarChoiceRow*> productRows() const { return _productRows; }
  std::vector<RadarChoiceRow*> level2Rows() const { return _level2Rows; }
  QString instrumentLine() const;
  QString feedLine() const;
  QLabel* terminalNote() const { return _terminal; }
  QLabel* nothingNote() const { return _nothing; }
  QLabel* tiltNote() const { return _tiltNote; }
  RadarTilts* tilts() const { return _tilts; }
  QAbstractButton* drawButton() const { return _draw; }
  QAbstractButton* cancelButton() const { return _cancel; }
  _RoundButton* closeButton() const { return _close; }

  // Wide: at most 420 wide and clamp(H − 48, 0, 560) high for the room it is shown in.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _refresh();
  void _buildProducts();
  void _choose(RadarSitePick pick);
  void _drawIt();
  void _closeRoute();

  QPointer<RadarConsole> _console;
  const RadarSite _site;
  const bool _narrow;
  RadarSitePick _pick;

  _RoundButton* _close;
  QLabel* _instrument;
  QWidget* _dot;
  OvLineText* _feed;
  QLabel* _terminal;
  QVBoxLayout* _productColumn;
  std::vector<RadarChoiceRow*> _productRows;
  std::vector<QString> _slugs;
  std::vector<RadarChoiceRow*> _level2Rows;
  QLabel* _nothing;
  QLabel* _tiltNote;
  RadarTilts* _tilts;
  QAbstractButton* _draw;
  QAbstractButton* _cancel;
};

// Opens the dialog for `site` and completes when it closes.
QCoro::Task<void> openRadarSiteDialog(QWidget* context, RadarConsole* console, RadarSite site);
