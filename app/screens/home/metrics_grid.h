#pragma once
// Six further figures of the shown place in rows of three: wind, dew point, pressure,
// visibility, cloud, and the sunset or the last day's rain.

#include <QWidget>
#include <optional>
#include <vector>

#include "screens/home/home_texts.h"

class MetricsGrid : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3;

  explicit MetricsGrid(bool compact, QWidget* parent = nullptr);

  // The six metrics; the sun texts are the place's local clock times.
  static std::vector<OvMetric> from(bool compact, const std::optional<OvConditions>& conditions,
                                    const std::optional<OvHourStep>& hour,
                                    const std::optional<QString>& sunrise,
                                    const std::optional<QString>& sunset, bool loading = false,
                                    bool unreached = false) {
    return ovHomeMetrics(compact, conditions, hour, sunrise, sunset, loading, unreached);
  }

  void setMetrics(const std::vector<OvMetric>& metrics);
  const std::vector<OvMetric>& metrics() const { return _metrics; }

 private:
  bool _compact;
  std::vector<OvMetric> _metrics;
  std::vector<QWidget*> _cells;
};
