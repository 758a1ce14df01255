#pragma once
// AlertTypesSection: the twelve alert types in their three groups, each with its switch,
// its warnings-or-watches choice, its critical flag and how many are in effect now.

#include <QList>
#include <QPointer>
#include <optional>

#include "screens/settings/section_view.h"

struct OvAlertType;
class OvIconToggle;
class OvSegmented;
class OvToggle;
class SettingsConsole;

class AlertTypesSection : public OvSettingsSectionView {
  Q_OBJECT
 public:
  AlertTypesSection(SettingsConsole* console, bool compact, QWidget* parent = nullptr);
  void sync() override;

  class _TypeRow;
  QList<_TypeRow*> rows() const { return _rows; }
  _TypeRow* row(const QString& typeKey) const;

 private:
  QPointer<SettingsConsole> _console;
  QList<_TypeRow*> _rows;
};

class AlertTypesSection::_TypeRow : public QWidget {
 public:
  _TypeRow(SettingsConsole* console, const OvAlertType& type, bool compact,
           QWidget* parent = nullptr);
  void sync();

  const OvAlertType& type() const { return _type; }
  QString titleText() const;
  QString lineText() const;  // the description, " · " and the count line
  OvToggle* toggle() const { return _toggle; }
  OvSegmented* levels() const { return _levels; }      // null without the level choice
  OvIconToggle* critical() const { return _critical; }  // null for a device-side type

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  void _restyle();

  QPointer<SettingsConsole> _console;
  const OvAlertType& _type;
  bool _compact;
  std::optional<bool> _on;
  class QLabel* _icon;
  class OvLineText* _title;
  class QLabel* _line;
  OvToggle* _toggle;
  OvSegmented* _levels = nullptr;
  OvIconToggle* _critical = nullptr;
};
