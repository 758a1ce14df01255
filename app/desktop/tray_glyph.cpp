/*
 * Draws the tray badge as a multi-size ICO and keeps it on disk for the plug-in. forAlert() picks
 * the colours; paintIco() renders a rounded badge with its label for each size in kSizes, turns
 * the pixels into icon bitmaps with _dib() and joins them with encodeIco(). TrayIconFile then
 * writes the bytes under a new name each time, in a temporary folder of its own that lasts until
 * dispose().
 */
#include "desktop/tray_glyph.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QtEndian>
#include <stdexcept>

#include "theme/colors.h"
#include "theme/fonts.h"
#include "theme/record_colors.h"
#include "theme/text_styles.h"

namespace {

constexpr QRgb kWarning = 0xFFF04A46;
constexpr QRgb kGrey = 0xFF6B7280;
constexpr QRgb kDarkText = 0xFF12100A;

// The mask row length in bytes: one bit per pixel, rows padded to 32 bits.
int maskRow(int s) { return ((s + 31) / 32) * 4; }

// Header, four bytes per pixel, then the mask: for 16 pixels 40 + 1024 + 64 = 1128 bytes.
int dibLength(int s) { return 40 + s * s * 4 + maskRow(s) * s; }

// Both write little-endian, as the ICO format wants, into a buffer that must already be long
// enough.
void put16(QByteArray& b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }

// Images carry 96 dots per inch, so a point size maps onto the wanted pixel size
// exactly and fractional sizes survive (a pixel size would be rounded to whole pixels).
constexpr int kDotsPerMeter96 = 3780;

QImage canvas(int s) {
  QImage image(s, s, QImage::Format_ARGB32_Premultiplied);
  image.setDotsPerMeterX(kDotsPerMeter96);
  image.setDotsPerMeterY(kDotsPerMeter96);
  // A new QImage holds undefined pixels, so it has to be cleared before drawing.
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

TrayColors TrayGlyph::forAlert(const std::optional<OvAlert>& alert) {
  const TrayColors neutral{OvColors::surface(), OvColors::neutral100()};
  if (!alert) return neutral;
  const QColor color = ovAlertColor(*alert);
  // An alert whose colour is exactly this grey gets the same neutral badge as no alert at all.
  if (color.rgba() == kGrey) return neutral;
  return {color, color.rgba() == kWarning ? QColor(Qt::white) : QColor::fromRgba(kDarkText)};
}

TrayGlyph::Fit TrayGlyph::_fit(const QString& label, int s) {
  ovLoadFonts();
  // One pixel is enough, since only its resolution matters: it must match the canvas that
  // _render() draws on, or the measurements would not hold there.
  const QImage device = canvas(1);
  const double allowedWidth = s < 32 ? s - 1 : s - s / 8.0;
  const double allowedHeight = s < 32 ? s - 1 : s - s / 5.0;
  const double floor = 0.34 * s;
  double f = 0.64 * s;
  for (;;) {
    Fit fit;
    fit.fontSize = f;
    fit.font.setFamilies({OvText::kSerif});
    fit.font.setWeight(QFont::Bold);
    fit.font.setPointSizeF(f * 72.0 / device.logicalDpiY());
    fit.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.02 * f);
    fit.font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(fit.font, &device);
    // Line height 1.0: the line box is the font size, ascent and descent shrunk alike.
    fit.size = QSizeF(metrics.horizontalAdvance(label), f);
    const double extent = metrics.ascent() + metrics.descent();
    // With ascent 15, descent 5 and font size 16, the baseline lies at 15 * 16 / 20 = 12 from the
    // top of the box.
    fit.baseline = extent > 0 ? metrics.ascent() * f / extent : f;
    if (fit.size.width() <= allowedWidth && fit.size.height() <= allowedHeight) return fit;
    // Step down, but never below the floor: the last step lands on it.
    if (f <= floor + 1e-9) return fit;
    f = std::max(f - 0.04 * s, floor);
  }
}

QImage TrayGlyph::_render(int s, const QString& label, const QColor& background,
                          const QColor& text) {
  QImage image = canvas(s);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QRectF badge(0, 0, s, s);
  double radius = 0.22 * s;
  // From 32 pixels up the badge is inset and wider than tall: at 32 it measures 30 by 25. Smaller
  // images fill the whole square to leave room for the digits.
  if (s >= 32) {
    const double dx = s / 32.0, dy = 7.0 * s / 64.0;
    badge = badge.adjusted(dx, dy, -dx, -dy);
    radius = 0.203125 * s;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(badge, radius, radius);

  const Fit fit = _fit(label, s);
  p.setFont(fit.font);
  p.setPen(text);
  const double left = (s - fit.size.width()) / 2;
  const double top = (s - fit.size.height()) / 2;
  // drawText() places the baseline, not the top, at the given point.
  p.drawText(QPointF(left, top + fit.baseline), label);
  p.end();
  return image;
}

QByteArray TrayGlyph::_dib(int s, const QByteArray& rgba) {
  QByteArray out(dibLength(s), '\0');
  put32(out, 0, 40);
  put32(out, 4, static_cast<quint32>(s));
  // An icon bitmap states twice its height, because the colour rows and the mask rows are counted
  // together.
  put32(out, 8, static_cast<quint32>(2 * s));
  put16(out, 12, 1);
  put16(out, 14, 32);
  put32(out, 16, 0);
  put32(out, 20, static_cast<quint32>(s * s * 4 + maskRow(s) * s));
  const int rowBytes = s * 4;
  // Too few pixels leave the zeroed buffer as it is: a valid header over a fully transparent
  // image.
  if (rgba.size() < rowBytes * s) return out;
  char* to = out.data() + 40;
  // Rows are stored bottom up and pixels as blue, green, red, alpha, so both orders are turned
  // round here. The mask after them stays zero, leaving transparency to the alpha bytes.
  for (int row = s - 1; row >= 0; --row) {
    const char* from = rgba.constData() + row * rowBytes;
    for (int x = 0; x < s; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  return out;
}

QByteArray TrayGlyph::encodeIco(const std::vector<TrayIcoImage>& images) {
  const int count = static_cast<int>(images.size());
  // Image data starts after the 6-byte header and one 16-byte entry per image. With two images the
  // first lies at 38, and if it takes 1128 bytes the second lies at 1166.
  int offset = 6 + 16 * count;
  QByteArray head(offset, '\0');
  put16(head, 0, 0);
  put16(head, 2, 1);
  put16(head, 4, static_cast<quint16>(count));
  for (int i = 0; i < count; ++i) {
    const TrayIcoImage& image = images[static_cast<size_t>(i)];
    const int at = 6 + 16 * i;
    // Width and height have one byte each, in which the format writes 256 as 0.
    head[at] = static_cast<char>(image.size >= 256 ? 0 : image.size);
    head[at + 1] = static_cast<char>(image.size >= 256 ? 0 : image.size);
    put16(head, at + 4, 1);
    put16(head, at + 6, 32);
    put32(head, at + 8, static_cast<quint32>(image.dib.size()));
    put32(head, at + 12, static_cast<quint32>(offset));
    offset += static_cast<int>(image.dib.size());
  }
  QByteArray out = head;
  out.reserve(offset);
  for (const TrayIcoImage& image : images) out += image.dib;
  return out;
}

QByteArray TrayGlyph::paintIco(const QColor& background, const QColor& text, const QString& small,
                               const QString& large) {
  std::vector<TrayIcoImage> images;
  for (const int s : kSizes) {
    // The conversion also undoes the premultiplied alpha of the canvas, as the icon holds plain
    // colour values.
    QImage image = _render(s, s >= 32 ? large : small, background, text)
                       .convertToFormat(QImage::Format_RGBA8888);
    QByteArray rgba;
    rgba.reserve(s * s * 4);
    for (int y = 0; y < s; ++y)
      rgba.append(reinterpret_cast<const char*>(image.constScanLine(y)), s * 4);
    images.push_back({_dib(s, rgba), s});
  }
  return encodeIco(images);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TrayIconFile> TrayIconFile::open() {
  std::unique_ptr<TrayIconFile> file(new TrayIconFile());
  // The result is ignored on purpose of order: write() tries again and reports the failure if
  // there is still no folder.
  file->_makeDir();
  return file;
}

TrayIconFile::~TrayIconFile() = default;

bool TrayIconFile::_makeDir() {
  if (_dir && _dir->isValid()) return true;
  // A TMPDIR that does not exist reads as an empty path: never fall back to "/".
  const QString temp = QDir::tempPath();
  if (temp.isEmpty()) {
    _dir.reset();
    return false;
  }
  _dir = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/orvanta-tray.XXXXXX"));
  // The folder goes with dispose, not with this object.
  _dir->setAutoRemove(false);
  return _dir->isValid();
}

QString TrayIconFile::dirPath() const { return _dir && _dir->isValid() ? _dir->path() : QString(); }

QString TrayIconFile::write(const QByteArray& bytes) {
  if (!_makeDir())
    throw std::runtime_error(("no folder for the icon in the temporary folder " +
                              qEnvironmentVariable("TMPDIR") +
                              (_dir ? ": " + _dir->errorString() : QString(": it does not exist")))
                                 .toStdString());
  // A new name for each write gives the plug-in a path it has not seen, and leaves the file it is
  // using untouched.
  const QString path =
      QFileInfo(_dir->path() + QStringLiteral("/tray-%1.ico").arg(next)).absoluteFilePath();
  ++next;
  QFile file(path);
  // Flushing here makes a late error, such as a full disk, show up before the path is handed out.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush())
    throw std::runtime_error(("could not write " + path + ": " + file.errorString()).toStdString());
  file.close();
  // The last two files are kept, so the icon still on display exists until the new one is set: the
  // third write removes the first file.
  const std::optional<QString> stale = previous;
  previous = current;
  current = path;
  if (stale) QFile::remove(*stale);
  return path;
}

// Removes the folder with all icons in it, which auto-remove was told not to do. A second call
// finds no folder and changes nothing.
void TrayIconFile::dispose() {
  if (_dir && _dir->isValid()) QDir(_dir->path()).removeRecursively();
  _dir.reset();
  current.reset();
  previous.reset();
}
