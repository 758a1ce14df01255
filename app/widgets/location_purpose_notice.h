#pragma once
// The one-time explanation to a certified spotter that being shown on the spotter
// map and alerts following their position are two separate choices.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "data/settings.h"

struct OvSpotterStanding;

class LocationPurposeNotice {
 public:
  // The notice to show now, or none.
  static std::optional<OvLocationNotice> due(const OvSettings& settings,
                                             const std::optional<OvSpotterStanding>& standing);

  // Records the notice as seen, then shows it as a dialog of `context`'s navigator. False
  // when the view went away before the dialog opened, and false for every way of closing it.
  static QCoro::Task<bool> show(QWidget* context, OvLocationNotice notice, OvSettings* settings);

  static QString title(OvLocationNotice notice);
  static QString body(OvLocationNotice notice);
};

// The dialog's content: title, body and one "Got it" button that closes its route.
class OvLocationNoticeDialog : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 440;
  explicit OvLocationNoticeDialog(OvLocationNotice notice, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void restyle();
  class QLabel* _title;
  class QLabel* _body;
  class QPushButton* _ok;
};
