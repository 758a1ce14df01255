#pragma once
// The "Watch a place" dialog: searches the backend's places as the user types, marks the
// ones already watched, adds the chosen one to the saved places, and offers a sign-in
// when the list is full or an add was refused while nobody is signed in.

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "data/api.h"
#include "widgets/focus_ring.h"

class OvAuth;
class OvClock;
class OvResultKeys;
class OvRoute;
class OvTimer;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class SavedLocations;

// The outlined sign-in row: "Sign in", or a spinner and "Waiting for the browser…".
class _SignInRow : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 34;
  explicit _SignInRow(QWidget* parent = nullptr);
  void setWaiting(bool waiting);
  bool waiting() const { return _waiting; }
  QString label() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  bool _waiting = false;
  bool _hover = false;
  QVariantAnimation* _spin;
};

// One search result: its name and kind, or "watching" when the place is saved already.
class _ResultRow : public OvFocusButton {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;
  _ResultRow(OvLocation location, bool watching, QWidget* parent = nullptr);
  const OvLocation& location() const { return _location; }
  bool watching() const { return _watching; }
  // The text at the right: the kind, or "watching".
  QString trailing() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }

 private:
  OvLocation _location;
  bool _watching;
  bool _hover = false;
};

class AddLocationDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 420;
  static constexpr int kMaxHeight = 460;
  static constexpr std::chrono::milliseconds kSearchDelay{220};
  static constexpr int kAlertRadiusMiles = 8;

  // Opens the dialog on `context`'s navigator with the account of the nearest auth scope;
  // completes when it closes.
  static QCoro::Task<void> show(QWidget* context, OvApi* api, SavedLocations* locations);
  static QCoro::Task<void> show(QWidget* context, OvApi* api, SavedLocations* locations,
                                OvClock& clock);

  AddLocationDialog(OvApi* api, SavedLocations* locations, OvAuth* auth, OvClock& clock,
                    QWidget* parent = nullptr);
  ~AddLocationDialog() override;

  void _onChanged(const QString& text);
  QCoro::Task<void> _add(OvLocation location);
  bool _signInWouldHelp() const;
  QCoro::Task<void> _signIn();
  void _onStoreChanged();

  // What is shown, for tests and screenshots.
  QString promptText() const;
  QString noteText() const;  // empty while rows are shown
  QLineEdit* field() const { return _field; }
  _SignInRow* signInRow() const { return _signInRow; }
  QList<_ResultRow*> rows() const;
  QSize sizeHint() const override;

  std::vector<OvLocation> results;
  bool searching = false;
  // The last search had no answer: the note says so rather than "Nothing matched that.".
  bool searchFailed = false;
  std::optional<QString> message;
  bool waitingForSignIn = false;
  // Search answers received, applied or dropped (tests wait on it).
  int answersArrived = 0;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QCoro::Task<void> _search(QString text, quint64 sequence);
  void _redraw();
  // Heights that follow the width: the wrapped prompt and the rows' room.
  void _fit();
  void _restyle();
  bool _open() const;
  // The room inside the padding at the width the dialog has (at most its full width).
  int _innerWidth() const;

  OvApi* _api;
  QPointer<SavedLocations> _locations;
  QPointer<OvAuth> _auth;
  OvClock& _clock;
  QPointer<OvTimer> _timer;
  // Only the answer to the latest search sent is applied.
  quint64 _sequence = 0;
  bool _adding = false;
  bool _closed = false;
  QPointer<OvRoute> _route;  // the route whose closing is watched

  QLabel* _title;
  QLabel* _prompt;
  QLabel* _glass;
  QLineEdit* _field;
  OvResultKeys* _keys;
  _SignInRow* _signInRow;
  QLabel* _note;
  QScrollArea* _scroll;
  QWidget* _rowsBox;
  QVBoxLayout* _rowsLayout;
};

// The empty alert list: what the tab is for and one button that opens the dialog.
class NoLocationsState : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 340;
  static constexpr int kButtonHeight = 38;
  explicit NoLocationsState(std::function<void()> onAdd, QWidget* parent = nullptr);
  QAbstractButton* button() const { return _button; }

 protected:
  bool event(QEvent* e) override;

 private:
  void _restyle();
  QLabel* _glyph;
  QLabel* _title;
  QLabel* _body;
  QAbstractButton* _button;
};
