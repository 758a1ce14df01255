// Draws the two logo images (assets/images/logo-dark.png, logo-light.png): a radar
// mark and the word "Orvanta" in Newsreader. Run once from the repository root:
//   tools/logo/build-and-run.sh
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

static void draw(const QString& path, QColor ink, QColor accent, const QString& family) {
  const int h = 96, w = 384;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The mark: a ring, a sweep wedge and a return blip.
  const QRectF ring(8, 8, 80, 80);
  p.setPen(QPen(accent, 7));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring.adjusted(4, 4, -4, -4));
  QPainterPath wedge;
  wedge.moveTo(ring.center());
  wedge.arcTo(ring.adjusted(16, 16, -16, -16), 30, 70);
  wedge.closeSubpath();
  QColor soft = accent;
  soft.setAlphaF(0.55);
  p.setPen(Qt::NoPen);
  p.setBrush(soft);
  p.drawPath(wedge);
  p.setBrush(accent);
  p.drawEllipse(ring.center(), 6, 6);
  p.setBrush(ink);
  p.drawEllipse(QPointF(ring.center().x() + 14, ring.center().y() - 22), 5, 5);
  // The word.
  QFont f(family);
  f.setPixelSize(60);
  f.setWeight(QFont::Medium);
  p.setFont(f);
  p.setPen(ink);
  p.drawText(QRectF(108, 0, w - 108, h), Qt::AlignLeft | Qt::AlignVCenter, "Orvanta");
  p.end();
  img.save(path);
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int id = QFontDatabase::addApplicationFont("assets/fonts/Newsreader-Medium.ttf");
  const QString family = QFontDatabase::applicationFontFamilies(id).value(0, "serif");
  draw("assets/images/logo-dark.png", QColor(0xE6, 0xEA, 0xEB), QColor(0x31, 0xA4, 0xAF), family);
  draw("assets/images/logo-light.png", QColor(0x23, 0x26, 0x26), QColor(0x00, 0x6C, 0x74), family);
  return 0;
}
