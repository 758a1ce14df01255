// Awaiting plugins that answer at once, later, twice or never.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/plugin_await.h"

namespace {

using Done = std::function<void(QString)>;

QCoro::Task<void> await(Done* keep, std::optional<QString>* out, bool atOnce, int answers,
                        std::shared_ptr<int> token) {
  auto asking = ovPluginCall<QString>([&, token](auto done) {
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
    const auto token = std::make_shared<int>(0);
    std::optional<QCoro::Task<void>> task = await(&keep, &out, c.atOnce, c.answers, token);
    if (!c.atOnce) {
      EXPECT_FALSE(out);
      for (int i = 0; i < c.answers; ++i) keep(QStringLiteral("answer %1").arg(i));
    }
    EXPECT_EQ(out, QStringLiteral("answer 0")) << c.atOnce << c.answers;
    // A late answer after the frame is gone touches nothing freed.
    task.reset();
    keep(QStringLiteral("late"));
    keep = nullptr;
    // Every copy of the call was destroyed once (a twice-destroyed one would show here).
    EXPECT_EQ(token.use_count(), 1);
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
  std::function<void()> abandoned;
  {
    auto task = waiting();
    EXPECT_FALSE(resumed);
    abandoned = ready;
  }
  auto second = waiting();
  ready();
  EXPECT_TRUE(resumed);
  // A dropped task's frame lives on until its call answers: answer it so the frame ends.
  abandoned();
}
