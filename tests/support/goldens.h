#pragma once
// Golden images in tests/fixtures/goldens, compared within a tolerance; the picture is also
// saved in the build folder. ORVANTA_WRITE_GOLDENS=1 rewrites the goldens instead.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>

// Fewer than `share` of the pixels may differ from the golden's by more than `levels` in a
// channel.
inline void compareWithGolden(const QImage& image, const QString& name, int levels, double share) {
  image.save(QStringLiteral(ORVANTA_BINARY_DIR "/") + name);
  const QString path = QStringLiteral(ORVANTA_FIXTURES "/goldens/") + name;
  if (qEnvironmentVariableIntValue("ORVANTA_WRITE_GOLDENS") == 1) {
    ASSERT_TRUE(image.save(path));
    return;
  }
  const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(golden.isNull()) << path.toStdString();
  const QImage got = image.convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(got.size(), golden.size()) << name.toStdString();
  long off = 0;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) {
      const QRgb a = got.pixel(x, y), b = golden.pixel(x, y);
      const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      if (d > levels) ++off;
    }
  EXPECT_LE(double(off) / (got.width() * got.height()), share) << name.toStdString();
}
