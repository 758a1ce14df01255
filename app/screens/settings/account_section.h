#pragma once
// AccountSection: whether the user is signed in, the browser sign-in and the sign-out, and
// for a signed-in user the rows that lead to the spotter profile and the report outbox.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>

#include "screens/settings/section_view.h"

class OvIconToggle;
class OvLineText;
class OvSpotterQueue;
class QLabel;
class QVBoxLayout;
class SettingsConsole;
class SettingsListRow;

class AccountSection : public OvSettingsSectionView {
  Q_OBJECT
 public:
  AccountSection(SettingsConsole* console, bool compact, QWidget* parent = nullptr);
  void sync() override;

  // "1 report waiting to send, 1 was not sent" … or the nothing-waiting sentence.
  static QString outboxText(const OvSpotterQueue& queue);

  QString titleText() const;
  QString noteText() const;
  QColor noteColor() const;
  OvIconToggle* button() const { return _button; }
  SettingsListRow* profileRow() const { return _profile; }
  SettingsListRow* outboxRow() const { return _outbox; }

  // The button's action: sign out (the beacon leaves the map first) or sign in.
  QCoro::Task<void> _tap();

 protected:
  bool event(QEvent* e) override;

 private:
  // What the rows under the account row are for now: 0 none, 1 profile, 2 profile and outbox.
  int _moreWanted() const;
  void _buildMore();

  QPointer<SettingsConsole> _console;
  bool _compact;
  QLabel* _icon;
  OvLineText* _title;
  QLabel* _note;
  OvLineText* _error;  // a failure sentence from outside: one line
  OvIconToggle* _button;
  QVBoxLayout* _column;
  QWidget* _more = nullptr;
  SettingsListRow* _profile = nullptr;
  SettingsListRow* _outbox = nullptr;
  int _moreFor = -1;  // what _more was made for: 0 none, 1 profile, 2 profile and outbox
};
