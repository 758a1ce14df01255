#pragma once
// The full-window report wizard: one run of OvReportWizard, in the spotter's own name or
// relayed for an organisation. It builds the wizard from the hub's standing and type order,
// locates the spotter after the first frame, turns the back request into a step back,
// picks the wide or the narrow frame by width (the wizard survives the switch), files the
// finished report through the hub and closes with the outcome.
//
//   auto opened = SpotterReportScreen::open(view, mapCentre, OvReportMode::self);
//   std::optional<OvFileOutcome> outcome = co_await opened;  // none: left without filing

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/geodesy.h"
#include "models/spotter_filing.h"
#include "state/report_wizard.h"

class OvApi;
class OvRoute;
class ReportPhoneShell;
class ReportWideShell;

class SpotterReportScreen : public QWidget {
 public:
  static constexpr int kWide = 900;

  SpotterReportScreen(std::optional<LatLng> point, OvReportMode mode, QWidget* parent = nullptr);
  ~SpotterReportScreen() override;

  // Pushes the screen as a page on the navigator above `context` and completes with the
  // filing outcome, or none when the wizard was left without one (or there is no navigator).
  static QCoro::Task<std::optional<OvFileOutcome>> open(QWidget* context,
                                                        std::optional<LatLng> point,
                                                        OvReportMode mode);
  // The page route for the screen, with the back request wired; push it with
  // OvNavigator::push<OvFileOutcome>.
  static OvRoute* route(SpotterReportScreen* screen);

  std::optional<LatLng> point() const { return _point; }
  OvReportMode mode() const { return _mode; }
  // Null until the screen was first shown.
  OvReportWizard* wizard() const { return _wizard.get(); }
  OvApi* relayApi() const { return _relayApi; }
  ReportWideShell* wideShell() const { return _wide; }
  ReportPhoneShell* phoneShell() const { return _phone; }

  // The platform's back request: one step back, or close with none on the first step.
  void back();
  // The primary button on the last step.
  void send();
  // Closes with none.
  void cancel();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void _setUp();
  void _layout(int width);
  void _close(std::optional<OvFileOutcome> outcome);
  QCoro::Task<void> _send();
  QCoro::Task<void> _loadTypeOrder();

  const std::optional<LatLng> _point;
  const OvReportMode _mode;
  // Shared with a filing in flight, which outlives a screen closed while sending.
  std::shared_ptr<OvReportWizard> _wizard;
  OvApi* _relayApi = nullptr;
  ReportWideShell* _wide = nullptr;
  ReportPhoneShell* _phone = nullptr;
};
