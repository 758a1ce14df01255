#pragma once
// The one-time explanation to a certified spotter that being shown on the spotter
// map and alerts following their position are two separate choices.

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QString>
#include <optional>

#include "data/settings.h"

struct OvSpotterStanding;

class LocationPurposeNotice {
 public:
  // The notice to show now, or none.
  static std::optional<OvLocationNotice> due(const OvSettings& settings,
                                             const std::optional<OvSpotterStanding>& standing);

  // Records the notice as seen, then shows it over `context`'s window. False when the
  // view went away before the dialog opened, and false for every way of closing it.
  static QCoro::Task<bool> show(QWidget* context, OvLocationNotice notice, OvSettings* settings);

  static QString title(OvLocationNotice notice);
  static QString body(OvLocationNotice notice);
};

// The dialog itself: title, body and one "Got it" button.
class OvLocationNoticeDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;
  OvLocationNoticeDialog(OvLocationNotice notice, QWidget* parent);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void restyle();
  class QLabel* _title;
  class QLabel* _body;
  class QPushButton* _ok;
};
