#pragma once
// What the wizard's view tests share: a wizard on a fake clock at 10:00 local time, a real
// spotter session over the loopback fake with a picker the test sets, a host window in the
// screen's background under a navigator, and grabs saved into the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <functional>

#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "data/settings.h"
#include "data/spotter_session.h"
#include "fixture_server.h"
#include "state/report_wizard.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "theme/colors.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"

inline OvInstant ovLocalTime(QDate date, int hour, int minute) {
  return ovFromDateTime(QDateTime(date, QTime(hour, minute), Qt::LocalTime));
}

class WizardViewTest : public ::testing::Test {
 protected:
  static constexpr std::chrono::seconds kUtcNoon{1714564800};

  void SetUp() override {
    ASSERT_TRUE(server.listen());
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
    auth = std::make_unique<OvAuth>(&secure, ovAuthFlow(), clock);
    ovRunTask(auth->load());
    OvSpotterSessionParts parts;
    parts.apiBase = server.baseUrl();
    parts.clock = &clock;
    parts.prefs = &prefs;
    parts.picker = [this]() -> QCoro::Task<std::optional<QString>> {
      if (!picker) co_return std::nullopt;
      co_return picker();
    };
    session = std::make_unique<OvSpotterSession>(auth.get(), nullptr, false, std::move(parts));
    clock.setNow(ovLocalTime(QDate(2024, 5, 10), 10, 0));
  }
  void TearDown() override {
    window.reset();
    wizard.reset();
    session->dispose();
    OvColors::setCurrent(OvPalette::dark);
    OvSettings::resetMirrors();
  }

  OvReportWizard& makeWizard(OvReportMode mode = OvReportMode::self) {
    window.reset();
    wizard = std::make_unique<OvReportWizard>(std::nullopt, mode, std::nullopt,
                                              session->typeOrder(), clock);
    return *wizard;
  }

  // Shows `view` in a window of the given size, under a navigator and the spotter scope.
  template <class V>
  V* host(V* view, int width, int height = 860) {
    window = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    auto* home = new QWidget;
    home->setAutoFillBackground(true);
    QPalette pal = home->palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    home->setPalette(pal);
    auto* inner = new QVBoxLayout(home);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(view);
    navigator = snacksOnFakeClock ? new OvNavigator(home, clock) : new OvNavigator(home);
    box->addWidget(navigator);
    provideScopes(window.get());
    window->resize(width, height);
    window->show();
    settle();
    return view;
  }

  // The scopes the hosted view finds above it, given before it is first shown.
  virtual void provideScopes(QWidget* holder) { OvSpotterScope::provide(holder, session.get()); }

  void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  void grab(const QString& name) {
    settle();
    window->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(name));
  }

  void use24HourClock() { QCoro::waitFor(settings.setClock24(true)); }

  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  OvMemoryPrefs settingsPrefs;
  OvSettings settings{&settingsPrefs};
  std::unique_ptr<OvAuth> auth;
  std::unique_ptr<OvSpotterSession> session;
  std::function<std::optional<QString>()> picker;
  std::unique_ptr<OvReportWizard> wizard;
  std::unique_ptr<QWidget> window;
  OvNavigator* navigator = nullptr;
  // The navigator's snack bars time out on the fake clock rather than the system's.
  bool snacksOnFakeClock = false;
};
