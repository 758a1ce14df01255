#pragma once
// Walks of the real program as the recorded world's spotter: clicks by shown name, an
// unlocked keyring for the sign-in, the sign-in through the browser, and an own wall cloud
// report walked up to its last step.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>

#include "support/program_screen.h"
#include "world_xvfb/accessible_texts.h"
#include "world_xvfb/session_keyring.h"

// The shown names joined, for a failure message.
inline std::string ovShownNames(const OvAccessibleTexts& texts) {
  return texts.shownNames().join(QStringLiteral(" | ")).toStdString();
}

// Clicks the first shown object named `name` once there is one.
[[nodiscard]] inline bool ovClickName(const OvAccessibleTexts& texts, const QString& name,
                                      int timeoutMs = 20000) {
  std::optional<QRect> at;
  if (!QTest::qWaitFor(
          [&] {
            at = texts.extentsOf(name);
            return at && !at->isEmpty();
          },
          timeoutMs))
    return false;
  ovClickAt(at->center());
  return true;
}

// What the program's environment adds for these walks: the screen reader's bus and a browser
// that consents to the world's sign-in.
inline QProcessEnvironment ovSpotterWalkEnvironment(const OvAccessibleTexts& texts) {
  QProcessEnvironment extra = texts.environment();
  extra.insert(QStringLiteral("BROWSER"),
               QStringLiteral(ORVANTA_SOURCE_DIR "/tools/sign_in_browser.py"));
  return extra;
}

inline const QString& ovSpotterButtonName() {
  static const QString name = QStringLiteral("File a spotter report");
  return name;
}

// Signs in from the rail's account row, then opens the map's spotter button and walks an own
// wall cloud report up to its last step, where "Send report" shows. `window` is the program's
// wide window.
[[nodiscard]] inline ::testing::AssertionResult ovSignInAndWalkToSend(
    const OvAccessibleTexts& texts, const QRect& window) {
  // The rail's account row opens Account, whose button signs in through the browser.
  const QString signIn = QStringLiteral("Sign in");
  std::optional<QRect> row;
  if (!QTest::qWaitFor([&] { return (row = texts.extentsOf(signIn)).has_value(); }, 20000))
    return ::testing::AssertionFailure() << "no Sign in row: " << ovShownNames(texts);
  // The row reaches under the collapsed rail's neighbours; its icon is at the left.
  ovClickAt(QPoint(window.left() + 28, row->center().y()));
  if (!ovClickName(texts, QStringLiteral("Sign in to Orvanta")))
    return ::testing::AssertionFailure() << "no Sign in to Orvanta: " << ovShownNames(texts);
  if (!texts.waitForName(QStringLiteral("spotter@example.org"), 30000))
    return ::testing::AssertionFailure() << "not signed in: " << ovShownNames(texts);

  ovClickRailEntry(window, 2);  // Map
  if (!ovClickName(texts, ovSpotterButtonName(), 30000))
    return ::testing::AssertionFailure() << "no spotter button: " << ovShownNames(texts);
  for (const char* step : {"File my own report", "Wall cloud", "Rotation was visible and persisted",
                           "Next: Where", "Next: Photo", "Skip photo"}) {
    if (!ovClickName(texts, QString::fromUtf8(step)))
      return ::testing::AssertionFailure() << step << ": " << ovShownNames(texts);
  }
  if (!texts.waitForName(QStringLiteral("Send report")))
    return ::testing::AssertionFailure() << "no Send report: " << ovShownNames(texts);
  return ::testing::AssertionSuccess();
}
