#pragma once
// PlaceAlertCard: how much one watched place announces: its alert mode (Off, Basic,
// Advance), a sentence on what that mode sends, and the alert types never announced there,
// whose line opens _PlaceMutesSheet with one switch per type.

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QWidget>

#include "data/settings.h"
#include "models/saved_location.h"
#include "theme/colors.h"

class QLabel;
class OvSegmented;
class OvSettingsCard;
class OvToggle;
class SettingsConsole;
class _PlaceMutesLine;
class _TextLine;
class _ModeBar;

// The inset well the mode picker sits in, hugging it.
class _PickerWell : public QWidget {
  Q_OBJECT
 public:
  explicit _PickerWell(QWidget* picker, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class PlaceAlertCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarWidth = 3;

  PlaceAlertCard(SettingsConsole* console, const SavedLocation& place, bool compact,
                 bool showName, QWidget* parent = nullptr);

  // Reads the place's mode and mutes again.
  void sync();

  static OvTone _noteTint(OvLocationMode mode);
  static QColor barColor(OvLocationMode mode);
  static char32_t modeIcon(OvLocationMode mode);
  // "Never here: …" for the place as the settings hold it now.
  static QString mutesText(const OvSettings& settings, qint64 placeId);

  OvLocationMode mode() const;
  const SavedLocation& place() const { return _place; }
  OvSegmented* picker() const { return _picker; }
  OvSettingsCard* card() const { return _card; }
  QString titleText() const;
  QString noteText() const;
  // Empty when the form shows none.
  QString metaText() const;
  QString leadText() const;
  QString mutesLine() const;
  bool showsDeviceIcon() const;
  // Opens the mute sheet, as a tap on the mutes line does.
  void openMutes();

 protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _choose(OvLocationMode mode);

  SettingsConsole* _console;
  SavedLocation _place;
  bool _compact;
  bool _showName;
  OvSettingsCard* _card = nullptr;
  _ModeBar* _bar = nullptr;
  OvSegmented* _picker = nullptr;
  _TextLine* _title = nullptr;
  _TextLine* _subtitle = nullptr;
  QLabel* _deviceIcon = nullptr;
  QLabel* _primaryIcon = nullptr;
  QLabel* _lead = nullptr;
  QLabel* _noteIcon = nullptr;
  QLabel* _note = nullptr;
  QLabel* _meta = nullptr;
  _PlaceMutesLine* _mutes = nullptr;
};

// The sheet's list: one switch per alert type that has codes.
class _PlaceMutesSheet : public QWidget {
  Q_OBJECT
 public:
  // `maxHeight`: the most the sheet may take (0.82 of the window).
  _PlaceMutesSheet(SettingsConsole* console, const SavedLocation& place, int maxHeight,
                   QWidget* parent = nullptr);

  void sync();
  QList<OvToggle*> toggles() const { return _toggles; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  // Applies one switch: the console first, then the sheet shows the outcome.
  QCoro::Task<void> _set(const OvAlertType* type, bool muted);

 private:
  SettingsConsole* _console;
  SavedLocation _place;
  int _maxHeight;
  QWidget* _head;
  QWidget* _list;
  QList<const OvAlertType*> _types;
  QList<OvToggle*> _toggles;
  QList<QLabel*> _icons;
  QList<QLabel*> _labels;
};

// Opens the mute sheet for the place over the window `context` sits in.
QCoro::Task<void> _showPlaceMutes(QWidget* context, SettingsConsole* console, SavedLocation place);
