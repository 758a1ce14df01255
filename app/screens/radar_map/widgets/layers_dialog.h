#pragma once
// The layers dialog: the layer groups with a row per layer (swatch, title, switch) and the
// selected layer's settings pane beside them, or instead of them on a narrow window.

#include <qcoro/qcorotask.h>

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "widgets/focus_ring.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class RadarConsole;

// The dialog becomes a full-window page below this window width.
inline constexpr int kLayersNarrowBelow = 860;

// A radar map dialog's wide size: the room it is shown in less 32 × 48, at most `most`.
QSize _dialogSize(const QWidget* dialog, QSize most);
// A dialog shown as a narrow page paints its own surface; the wide form sits on the route's.
void _paintPageGround(QWidget* dialog, bool narrow);

// Shows a radar map dialog as a full-window page when narrow, else over the well-coloured
// barrier; completes when it closes.
QCoro::Task<void> _showMapDialog(QWidget* context, QWidget* dialog, bool narrow);

// A layer's on/off switch: a 52 × 44 tap area with a small track and thumb.
class _Switch : public OvFocusButton {
  Q_OBJECT
 public:
  _Switch(bool on, const QString& title, std::function<void()> onTap, QWidget* parent = nullptr);
  void setState(bool on, const QString& title);
  bool on() const { return _on; }
  QSize sizeHint() const override { return {52, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  // The ring follows the track, not the tap area around it.
  OvRingShape focusRingShape() const override {
    return {QRectF((width() - 30) / 2.0, (height() - 17) / 2.0, 30, 17), 8.5};
  }
  void nextCheckState() override {}

 private:
  bool _on;
  QString _title;
  std::function<void()> _onTap;
  QVariantAnimation* _move;
  double _t;  // 0 off … 1 on
};

// One layer in the master list: swatch and title select it; the trailing cell holds its
// switch (or the radar glyph).
class _LayerRow : public OvFocusButton {
  Q_OBJECT
 public:
  _LayerRow(const QString& key, const QString& title, std::optional<std::vector<QColor>> swatches,
            std::function<void()> onTap, QWidget* trailing, QWidget* parent = nullptr);
  void setState(bool on, bool selected);
  QString key() const { return _key; }
  bool on() const { return _on; }
  bool selected() const { return _selected; }
  QWidget* trailing() const { return _trailing; }
  QRectF swatchBox() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(0, 0, width() - 52, height()), 0}; }
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void nextCheckState() override {}

 private:
  QString _key;
  QString _title;
  std::optional<std::vector<QColor>> _swatches;
  QWidget* _trailing;
  QLabel* _label;
  bool _on = false;
  bool _selected = false;
  bool _hover = false;
  QVariantAnimation* _fade;
  double _tint = 0;
};

// A 36 px round glyph button of the dialog's head.
class _RoundButton : public OvFocusButton {
  Q_OBJECT
 public:
  _RoundButton(char32_t glyph, const QString& label, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 36}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), height() / 2.0}; }

 private:
  char32_t _glyph;
};

class LayersDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr char32_t kBackGlyph = 0xE138;
  static constexpr char32_t kCloseGlyph = 0xE4F6;
  static constexpr char32_t kRadarRowGlyph = 0xE13A;
  static constexpr int kMasterWidth = 236;

  LayersDialog(RadarConsole* console, const QString& initialKey, bool narrow, bool drilled,
               QWidget* parent = nullptr);

  void _select(const QString& key);
  QString current() const { return _current; }
  bool narrow() const { return _narrow; }
  bool drilled() const { return _drilled; }

  _LayerRow* row(const QString& key) const;
  std::vector<_LayerRow*> rows() const;
  QWidget* master() const { return _master; }
  QScrollArea* paneArea() const { return _paneArea; }
  QWidget* paneBody() const { return _paneBody; }
  QString paneHeading() const;
  _RoundButton* backButton() const { return _back; }
  _RoundButton* closeButton() const { return _close; }

  // Wide: clamp(W − 32, 0, 760) × clamp(H − 48, 0, 620) of the room it is shown in.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _refresh();
  void _buildMaster();
  void _buildPane();
  void _showParts();
  std::vector<QString> _offeredKeys() const;

  QPointer<RadarConsole> _console;
  QString _current;
  const bool _narrow;
  bool _drilled;

  QWidget* _head;
  _RoundButton* _back;
  _RoundButton* _close;
  QWidget* _master;
  QScrollArea* _masterArea;
  QVBoxLayout* _masterColumn;
  std::map<QString, _LayerRow*> _rows;
  std::vector<QString> _offered;
  QScrollArea* _paneArea;
  QLabel* _paneHeading;
  QVBoxLayout* _paneColumn;
  QPointer<QWidget> _paneBody;
  QString _paneKey;
  std::map<QString, int> _scrollFor;  // "layers-pane-" + key → scroll position
};

// Opens the layers dialog at `key` (or the layer selected last) and completes when it closes.
QCoro::Task<void> openLayersDialog(QWidget* context, RadarConsole* console,
                                   std::optional<QString> key = std::nullopt);
