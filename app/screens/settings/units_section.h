#pragma once
// UnitsSection: the theme, the unit system, the clock and how Level II sweeps are drawn,
// with the render tier in force and the GPU probe's verdict (Level2GpuCard).

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "screens/settings/section_view.h"

class Level2TierSession;
class OvSegmented;
class OvSettings;
class OvSettingsCard;
class QLabel;
class QVBoxLayout;
class SettingsConsole;

// A card with a title, a note and its segmented control.
class _UnitCard : public QWidget {
  Q_OBJECT
 public:
  _UnitCard(const QString& title, const QString& note, OvSegmented* control, bool compact,
            QWidget* parent = nullptr);
  void setNote(const QString& note);
  QString note() const;
  OvSegmented* control() const { return _control; }

 protected:
  bool event(QEvent* e) override;

 private:
  QLabel* _title;
  QLabel* _note;
  OvSegmented* _control;
};

class Level2GpuCard : public QWidget {
  Q_OBJECT
 public:
  // `session` none: the process-wide tier session.
  Level2GpuCard(OvSettings* settings, bool compact, Level2TierSession* session = nullptr,
                QWidget* parent = nullptr);
  void sync();

  QString note() const;
  OvSegmented* control() const { return _card->control(); }
  // The lines under the card: the reason, the probe line and the warning (when present).
  QStringList lines() const;
  bool warned() const;
  QColor warningColor() const;

 private:
  QPointer<OvSettings> _settings;
  QPointer<Level2TierSession> _session;
  _UnitCard* _card;
  QLabel* _reason;
  QLabel* _probe;
  QWidget* _warningRow;
  QLabel* _warningIcon;
  QLabel* _warning;
  QList<QLabel*> _icons;
};

class UnitsSection : public OvSettingsSectionView {
  Q_OBJECT
 public:
  UnitsSection(SettingsConsole* console, bool compact, QWidget* parent = nullptr);
  void sync() override;

  _UnitCard* theme() const { return _theme; }
  _UnitCard* measurements() const { return _units; }
  _UnitCard* clock() const { return _clock; }
  Level2GpuCard* gpu() const { return _gpu; }

 protected:
  bool event(QEvent* e) override;

 private:
  QPointer<SettingsConsole> _console;
  _UnitCard* _theme;
  _UnitCard* _units;
  _UnitCard* _clock;
  Level2GpuCard* _gpu;
};
