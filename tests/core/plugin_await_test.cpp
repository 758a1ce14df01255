// Awaiting plugins that answer at once, later, twice or never.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>

#include "platform/plugin_await.h"

namespace {

using Done = std::function<void(QString)>;

QCoro::Task<void> await(Done* keep, std::optional<QString>* out, bool atOnce, int answers) {
  auto asking = ovPluginCall<QString>([&](auto done) {
    *keep = done;
    if (atOnce)
      for (int i = 0; i < answers; ++i) done(QStringLiteral("answer %1").arg(i));
  });
  *out = co_await std::move(asking);
}

}  // namespace

TEST(PluginAwait, TakesTheFirstAnswerWhenEverItComes) {
  struct Case {
    bool atOnce;
    int answers;
  };
  for (const Case c : {Case{true, 1}, Case{true, 2}, Case{false, 1}, Case{false, 2}}) {
    Done keep;
    std::optional<QString> out;
    auto task = await(&keep, &out, c.atOnce, c.answers);
    if (!c.atOnce) {
      EXPECT_FALSE(out);
      for (int i = 0; i < c.answers; ++i) keep(QStringLiteral("answer %1").arg(i));
    }
    EXPECT_EQ(out, QStringLiteral("answer 0")) << c.atOnce << c.answers;
    // A late answer after the frame is gone touches nothing freed.
    keep(QStringLiteral("late"));
  }
}

TEST(PluginAwait, NeverAnsweredNeverResumesAndVoidCallsGoOn) {
  std::function<void()> ready;
  bool resumed = false;
  auto waiting = [&]() -> QCoro::Task<void> {
    auto asking = ovPluginCallVoid([&](auto done) { ready = done; });
    co_await std::move(asking);
    resumed = true;
  };
  {
    auto task = waiting();
    EXPECT_FALSE(resumed);
  }
  auto second = waiting();
  ready();
  EXPECT_TRUE(resumed);
}
