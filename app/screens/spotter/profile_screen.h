#pragma once
// The spotter profile page: the handle, the callsign with its licence check, what is shown
// publicly and what only a forecast office sees, loaded from the backend when the page
// opens and saved with one button. An account without the spotter training sees the
// training card instead; a profile the backend keeps locked is shown read-only under it.
// Also the training card itself, which the map's spotter button shows too.

#include <qcoro/qcorotask.h>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/instant.h"
#include "screens/spotter/report_kit.h"

class OvSpotterApi;
class OvToggle;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

// Why the training card is shown; selects its texts and its link.
enum class SpotterTrainingNeed { profile, lockedProfile, certification, renewal };

// The spotter training, with its link as selectable text and a button that copies it. The
// link is never opened from here.
class SpotterTrainingCard : public QWidget {
  Q_OBJECT
 public:
  explicit SpotterTrainingCard(SpotterTrainingNeed need, QWidget* parent = nullptr);

  SpotterTrainingNeed need() const { return _need; }
  static QString title(SpotterTrainingNeed need);
  static QString explanation(SpotterTrainingNeed need);
  // The training page, or the exam page for a renewal, on the makers' website.
  static QString link(SpotterTrainingNeed need);
  static QString buttonLabel(SpotterTrainingNeed need);
  QAbstractButton* copyButton() const { return _copy; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;

 private:
  void _restyle();
  SpotterTrainingNeed _need;
  QLabel* _heading;
  QLabel* _title;
  QLabel* _explanation;
  QLabel* _link;
  ReportOutlineButton* _copy;
};

class SpotterProfileScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SpotterProfileScreen(QWidget* parent = nullptr);
  ~SpotterProfileScreen() override;

  // The three operations; each applies its answer only while the page is still shown.
  QCoro::Task<void> _load();
  QCoro::Task<void> _verify();
  QCoro::Task<void> _save();
  // A field with nothing but white space in it.
  static bool _blank(const QString& text);

  bool loading() const { return _loading; }
  bool loaded() const { return _loaded; }
  bool trainingRequired() const { return _trainingRequired; }
  bool readOnly() const { return _readOnly; }
  bool saving() const { return _saving; }
  bool verifying() const { return _verifying; }
  bool handleLocked() const { return _handleLocked; }
  std::optional<QString> error() const { return _error; }
  std::optional<QString> confirmation() const { return _confirmation; }
  std::optional<QString> callsignNote() const { return _callsignNote; }

 protected:
  bool event(QEvent* e) override;

 private:
  class _ShareLocationSwitch;
  class _SwitchRow;

  OvSpotterApi& _api();
  QCoro::Task<std::optional<QString>> _token();
  QCoro::Task<void> _tellAboutTheOtherPurpose();
  // The spotter is signed in with a standing that is not certified.
  bool _knownUncertified() const;
  void _buildForm();
  // Brings every view in line with the state.
  void _sync();
  void _restyle();

  OvSpotterApi* _client = nullptr;
  bool _loading = true;
  bool _loaded = false;  // a profile came back: only then can it be saved over
  bool _trainingRequired = false;
  bool _readOnly = false;
  bool _saving = false;
  bool _verifying = false;
  bool _handleLocked = false;
  std::optional<OvInstant> _handleChangeAllowedAt;
  std::optional<QString> _error, _confirmation, _callsignNote;
  bool _showCallsign = false, _discoverable = false, _shareLocation = false;

  QWidget* _loadingView = nullptr;
  QScrollArea* _trainingView = nullptr;
  QScrollArea* _formView = nullptr;
  SpotterTrainingCard* _lockedCard = nullptr;
  QLineEdit* _handle = nullptr;
  QLineEdit* _fullName = nullptr;
  QLineEdit* _email = nullptr;
  QLineEdit* _phone = nullptr;
  QLineEdit* _callsign = nullptr;
  QPlainTextEdit* _trainingNotes = nullptr;
  QLabel* _handleHelp = nullptr;
  QLabel* _callsignHelp = nullptr;
  ReportOutlineButton* _verifyButton = nullptr;
  _SwitchRow* _showCallsignRow = nullptr;
  _SwitchRow* _discoverableRow = nullptr;
  _SwitchRow* _shareRow = nullptr;
  QLabel* _errorTop = nullptr;
  QLabel* _errorLine = nullptr;
  QLabel* _confirmationLine = nullptr;
  QPushButton* _saveButton = nullptr;
  QList<QPair<QLabel*, std::function<OvTextStyle()>>> _styled;
  QMetaObject::Connection _spotterListener;
};
