#pragma once
// The first step of a relayed report: who saw it (a roster member, a spotter of the
// directory or a walk-up typed in by hand) and where their own position comes from. Every
// choice goes straight into the wizard; the searches go through the spotter hub.

#include <qcoro/qcorotask.h>

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>
#include <variant>
#include <vector>

#include "screens/spotter/report_kit.h"
#include "state/report_wizard.h"

class OvLineText;
class OvTimer;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// One search result: the observer it stands for and how its row reads.
struct _Hit {
  std::variant<OvRosterObserver, OvDirectoryObserver> observer;
  std::optional<QString> callsign;
  QString title;
  QString subtitle;  // empty for none
  QString tag;       // "Roster" or "Directory"

  long long userId() const;
  OvRelayObserver relayObserver() const;
};

// The source word of a result in a small outlined box.
class _Tag : public QWidget {
 public:
  explicit _Tag(const QString& text, QWidget* parent = nullptr);
  QString text() const { return _text; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _text;
};

// One result row: callsign column, title over subtitle, tag.
class _HitRow : public _ReportTappable {
 public:
  _HitRow(const _Hit& hit, bool picked, std::function<void()> action, bool last,
             QWidget* parent = nullptr);
  bool picked() const { return _picked; }
  QString callsignShown() const;
  QString title() const;
  QString subtitle() const;  // empty when none
  _Tag* tag() const { return _tag; }

 protected:
  void paintEvent(QPaintEvent*) override;
  // Rounded as the inside of the box of results.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 9}; }

 private:
  bool _picked;
  bool _last;
  OvLineText* _callsign;
  OvLineText* _title;
  OvLineText* _subtitle = nullptr;
  _Tag* _tag;
};

// The hits in a bordered, rounded box, a thin line between rows.
class _Results : public QWidget {
 public:
  _Results(const std::vector<_Hit>& hits, const std::function<bool(const _Hit&)>& isPicked,
           const std::function<void(const _Hit&)>& pick, QWidget* parent = nullptr);
  QList<_HitRow*> rows() const { return _rows; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QList<_HitRow*> _rows;
};

// Name, callsign, phone and e-mail of an observer typed in by hand, under a hint.
class _WalkUpForm : public QWidget {
 public:
  _WalkUpForm(const std::optional<OvWalkUpObserver>& from, std::function<void()> changed,
              QWidget* parent = nullptr);
  // The hint's warning form: a name or a callsign is still needed.
  void setWarning(bool warning);
  bool warning() const { return _warning; }
  QLabel* hint() const { return _hint; }
  QLineEdit* name() const { return _name; }
  QLineEdit* callsign() const { return _callsign; }
  QLineEdit* phone() const { return _phone; }
  QLineEdit* email() const { return _email; }
  // The fields as an observer: trimmed, the callsign upper-cased, blanks left out.
  OvWalkUpObserver observer() const;

 private:
  QLabel* _hint;
  QLineEdit* _name;
  QLineEdit* _callsign;
  QLineEdit* _phone;
  QLineEdit* _email;
  bool _warning = false;
};

// The chosen observer: an optional heading over label/value rows.
class ReportObserverCard : public ReportCard {
 public:
  struct Row {
    QString label;
    QString value;
    bool mono = false;
  };
  ReportObserverCard(const OvRelayObserver& observer, std::optional<QString> organisation,
                     std::optional<QString> heading = std::nullopt, QWidget* parent = nullptr);
  static std::vector<Row> rowsFor(const OvRelayObserver& observer,
                                  const std::optional<QString>& organisation);
  const std::vector<Row>& rows() const { return _rows; }
  QString heading() const { return _heading.value_or(QString()); }

 private:
  std::vector<Row> _rows;
  std::optional<QString> _heading;
};

class WhoStep : public QWidget {
 public:
  static constexpr std::chrono::milliseconds kDebounce{250};
  static constexpr const char* kUnreachable =
      "Could not reach the roster. Check the connection, or enter a walk-up.";

  WhoStep(OvReportWizard* wizard, QMargins padding, bool showObserverCard,
          std::chrono::milliseconds debounce = kDebounce, QWidget* parent = nullptr);
  ~WhoStep() override;

  // What the step shows now (parts rebuilt on every change).
  ReportHeadline* headline() const { return _headline; }
  ReportCard* noOrganisation() const { return _noOrg; }
  bool walkUp() const { return _walkUp; }
  _WalkUpForm* form() const { return _form; }
  QLineEdit* query() const { return _query; }
  QWidget* spinner() const { return _spinner; }
  _Results* results() const { return _results; }
  QLabel* nobody() const { return _nobody; }
  QLabel* error() const { return _errorLabel; }
  ReportObserverCard* observerCard() const { return _card; }
  ReportLinkButton* toggle() const { return _toggle; }
  QList<ReportChip*> sourceChips() const { return _chips; }
  const std::vector<_Hit>& hits() const { return _hits; }
  bool searching() const { return _searching; }
  int sequence() const { return _sequence; }

  void refresh();

 private:
  void _onQuery(const QString& text);
  void _submit();
  QCoro::Task<void> _search(QString text);
  bool _isPicked(const _Hit& hit) const;
  void _pick(const _Hit& hit);
  void _toggleWalkUp();
  void _setWalkUp();
  void _rebuildBelow();

  QPointer<OvReportWizard> _wizard;
  bool _showObserverCard;
  std::chrono::milliseconds _debounce;
  bool _walkUp = false;
  OvTimer* _timer;
  QString _pendingText;
  std::vector<_Hit> _hits;
  bool _searching = false;
  std::optional<QString> _error;
  int _sequence = 0;

  QVBoxLayout* _column;
  ReportHeadline* _headline;
  ReportCard* _noOrg = nullptr;
  _WalkUpForm* _form;
  QWidget* _searchBox;
  QLineEdit* _query;
  QVBoxLayout* _belowBox;
  QWidget* _below = nullptr;
  QWidget* _spinner = nullptr;
  _Results* _results = nullptr;
  QLabel* _nobody = nullptr;
  QLabel* _errorLabel;
  QVBoxLayout* _cardBox;
  ReportObserverCard* _card = nullptr;
  ReportLinkButton* _toggle;
  QList<ReportChip*> _chips;
};
