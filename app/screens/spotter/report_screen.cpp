/*
 * Hosts one run of the report wizard inside a page route and ties its lifetime to the widget. The
 * first show event builds the wizard from the spotter scope; a single shell, wide or phone, is
 * then laid out for the current width and calls back into send and cancel through guarded
 * pointers. Sending is a coroutine with its own reference to the wizard, so it can go on while the
 * screen closes. Cancelling, backing out of the first step and a finished filing all end in
 * _close, which acts only on an active route.
 */
#include "screens/spotter/report_screen.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <any>

#include "core/after_frame.h"
#include "core/spawn.h"
#include "data/api.h"
#include "models/report_form.h"
#include "screens/spotter/report_kit.h"
#include "screens/spotter/report_shells.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

SpotterReportScreen::SpotterReportScreen(std::optional<LatLng> point, OvReportMode mode,
                                         QWidget* parent)
    : QWidget(parent), _point(point), _mode(mode) {
  setObjectName(QStringLiteral("spotter-report"));
  // Its first step's first control as drawn takes the focus once laid out.
  setProperty(kOvPlacesOwnFocus, true);
}

SpotterReportScreen::~SpotterReportScreen() {
  // The shells listen to the wizard: they go before it.
  delete _wide;
  // At most one of the two pointers is set at a time, and deleting a null pointer does nothing.
  delete _phone;
  if (_relayApi) _relayApi->close();
}

OvRoute* SpotterReportScreen::route(SpotterReportScreen* screen) {
  auto* r = new OvRoute(OvRouteKind::page, screen);
  QPointer<SpotterReportScreen> s = screen;
  // A guarded pointer, so that a back request arriving after the screen is gone does nothing.
  r->setBackHandler([s] {
    if (s) s->back();
  });
  return r;
}

QCoro::Task<std::optional<OvFileOutcome>> SpotterReportScreen::open(QWidget* context,
                                                                    std::optional<LatLng> point,
                                                                    OvReportMode mode) {
  auto* screen = new SpotterReportScreen(point, mode);
  auto pushed = ovPushRoute<OvFileOutcome>(context, route(screen));
  co_return co_await pushed;
}

void SpotterReportScreen::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Set up here and not in the constructor because the scope is looked up from this widget, which
  // open() creates before pushing it. Later shows keep the running wizard.
  if (!_wizard) _setUp();
}

void SpotterReportScreen::_setUp() {
  OvSpotterSession* hub = OvSpotterScope::maybeOf(this);
  std::optional<OvSpotterStanding> standing;
  std::optional<std::vector<OvEventType>> order;
  if (hub) {
    if (const auto s = hub->standing()) standing = *s;
    // A hub whose order is not loaded yet gets the default order for now, and _loadTypeOrder
    // replaces it later. Without a hub the order stays empty.
    order = hub->typeOrder() ? *hub->typeOrder()
                             : std::vector<OvEventType>(kOvEventDefaultOrder.begin(),
                                                        kOvEventDefaultOrder.end());
  }
  _wizard = std::make_shared<OvReportWizard>(_point, _mode, standing, order,
                                             hub ? hub->clock() : OvClock::system());
  if (hub && !hub->typeOrder()) ovSpawn(this, _loadTypeOrder());
  // Must exist before _layout, which hands it to the shell. An own report passes null.
  if (_mode == OvReportMode::relay) _relayApi = new OvApi({}, {}, this);
  _layout(width());
  QPointer<SpotterReportScreen> self = this;
  ovAfterFrame(this, [self] {
    if (self && self->_wizard) ovSpawn(self, locateForReport(self, self->_wizard.get()));
  });
}

QCoro::Task<void> SpotterReportScreen::_loadTypeOrder() {
  QPointer<OvSpotterSession> hub = OvSpotterScope::maybeOf(this);
  OvShownGuard shown(this);
  // _setUp starts this task only when it has found a hub, hence no null check before this call.
  // After the wait the hub, the screen and the wizard are checked again, as each may have gone
  // meanwhile.
  auto loading = hub->loadTypeOrder();
  co_await loading;
  if (!shown || !hub || !_wizard || !hub->typeOrder()) co_return;
  _wizard->setTypeOrder(*hub->typeOrder());
}

void SpotterReportScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  _layout(e->size().width());
}

void SpotterReportScreen::_layout(int width) {
  if (!_wizard) return;
  const bool wide = width >= kWide;
  // The right shell is already up. With kWide at 900, going from 1000 to 900 changes nothing,
  // while 899 swaps in the phone shell.
  if (wide ? bool(_wide) : bool(_phone)) return;
  QWidget* old = wide ? static_cast<QWidget*>(_phone) : static_cast<QWidget*>(_wide);
  _wide = nullptr;
  _phone = nullptr;
  if (old) {
    // A press may be running in the old shell: it goes once the event is done.
    old->hide();
    old->deleteLater();
  }
  if (!layout()) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
  }
  QPointer<SpotterReportScreen> self = this;
  const auto send = [self] {
    if (self) self->send();
  };
  const auto cancel = [self] {
    if (self) self->cancel();
  };
  QWidget* shell;
  if (wide)
    shell = _wide = new ReportWideShell(_wizard.get(), send, cancel, _relayApi);
  else
    shell = _phone = new ReportPhoneShell(_wizard.get(), send, cancel, _relayApi);
  layout()->addWidget(shell);
  shell->show();
}

void SpotterReportScreen::back() {
  // A back request before the wizard exists is treated like one on the first step.
  if (!_wizard || _wizard->stepIndex() == 0) {
    _close(std::nullopt);
    return;
  }
  _wizard->back();
}

void SpotterReportScreen::cancel() { _close(std::nullopt); }

void SpotterReportScreen::_close(std::optional<OvFileOutcome> outcome) {
  OvRoute* r = OvRoute::of(this);
  // An inactive route is left alone, so closing a second time has no effect.
  if (!r || !r->active()) return;
  r->close(outcome ? std::any(*outcome) : std::any());
}

void SpotterReportScreen::send() { ovSpawn(this, _send()); }

QCoro::Task<void> SpotterReportScreen::_send() {
  const std::shared_ptr<OvReportWizard> wizard = _wizard;
  if (!wizard) co_return;
  if (!wizard->isComplete()) {
    // An incomplete report files nothing: the current step is marked as attempted and the task
    // ends before the hub is looked up.
    wizard->markAttempted(wizard->step());
    co_return;
  }
  OvSpotterSession* hub = &OvSpotterScope::of(this);
  QPointer<OvSpotterSession> alive(hub);
  OvShownGuard shown(this);
  auto filing = wizard->submit([alive](OvSpotterDraft draft) -> QCoro::Task<OvFileOutcome> {
    // If the session went away before filing began, the result is a default-made outcome and no
    // dead hub is touched.
    if (!alive) co_return OvFileOutcome{};
    auto filed = alive->file(std::move(draft));
    co_return co_await filed;
  });
  const std::optional<OvFileOutcome> outcome = co_await filing;
  if (!outcome || !shown) co_return;
  // Rejected remarks keep the page open and lead back to the send step; any other outcome closes
  // it.
  if (outcome->remarksRejected()) {
    wizard->goTo(OvReportStep::send);
    co_return;
  }
  _close(*outcome);
}
