// The tray badge and its ICO file: the byte layout Windows reads, the colours by alert,
// the label that shrinks to fit, and the icon folder that keeps two files.
#include "desktop/tray_glyph.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>

#include "desktop/tray.h"
#include "theme/colors.h"

namespace {

// Reads byte by byte order and not the machine's, and needs no alignment. The caller must keep the
// whole value inside the array.
quint16 u16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray& b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// An empty letter leaves `significance` unset rather than empty, which is the case where the
// colour has to come from the severity.
OvAlert alertWith(const char* significance, const char* severity = "Moderate") {
  OvAlert a;
  a.id = 1;
  if (*significance) a.significance = QString::fromLatin1(significance);
  a.severity = QString::fromLatin1(severity);
  return a;
}

}  // namespace

TEST(TrayGlyph, IcoLayoutIsByteForByteWhatWindowsReads) {
  const struct {
    // Each length is a 40-byte header, 4 bytes a pixel and the mask: for 16, 40 + 1024 + 64 =
    // 1128. The first offset is 6 + 4 * 16 = 70, after the file header and four entries, and each
    // later one adds the length before it: 70 + 1128 = 1198.
    int size, length, offset;
  } entries[] = {{16, 1128, 70}, {24, 2440, 1198}, {32, 4264, 3638}, {64, 16936, 7902}};
  for (const QString& label :
       {QStringLiteral("\u2013"), QStringLiteral("72\u00b0F"), QStringLiteral("-12\u00b0C")}) {
    SCOPED_TRACE(label.toStdString());
    const QByteArray ico = TrayGlyph::paintIco(QColor(0xFFF04A46), Qt::white, label.left(3), label);
    // The last image's offset plus its length, 7902 + 16936, so nothing trails the images. The
    // total is the same for all three labels, since the pixels are not compressed.
    ASSERT_EQ(ico.size(), 24838);
    // The six-byte file header: a reserved zero, type 1 for an icon, and the number of images.
    EXPECT_EQ(u16(ico, 0), 0);
    EXPECT_EQ(u16(ico, 2), 1);
    EXPECT_EQ(u16(ico, 4), 4);
    for (int i = 0; i < 4; ++i) {
      const auto& e = entries[i];
      // The directory starts after the six-byte header and takes 16 bytes an image, so the last
      // entry is at 54.
      const int at = 6 + 16 * i;
      EXPECT_EQ(quint8(ico[at]), e.size);
      EXPECT_EQ(quint8(ico[at + 1]), e.size);
      // No palette, as the pixels are 32-bit; the byte after it is reserved.
      EXPECT_EQ(quint8(ico[at + 2]), 0);
      EXPECT_EQ(quint8(ico[at + 3]), 0);
      EXPECT_EQ(u16(ico, at + 4), 1);
      EXPECT_EQ(u16(ico, at + 6), 32);
      EXPECT_EQ(u32(ico, at + 8), quint32(e.length));
      EXPECT_EQ(u32(ico, at + 12), quint32(e.offset));
      // The DIB header: colour and mask rows counted in the height.
      const int s = e.size, m = ((s + 31) / 32) * 4;
      EXPECT_EQ(u32(ico, e.offset), 40u);
      EXPECT_EQ(u32(ico, e.offset + 4), quint32(s));
      // Twice the real height, because the format counts the mask rows along with the colour rows.
      // A plain `s` here would make readers expect half the data.
      EXPECT_EQ(u32(ico, e.offset + 8), quint32(2 * s));
      EXPECT_EQ(u16(ico, e.offset + 12), 1);
      EXPECT_EQ(u16(ico, e.offset + 14), 32);
      EXPECT_EQ(u32(ico, e.offset + 16), 0u);
      // Pixels and mask without the header: 1024 + 64 = 1088 for the 16-pixel image. Mask rows are
      // one bit a pixel, padded to four bytes, so 24 pixels also take four.
      EXPECT_EQ(u32(ico, e.offset + 20), quint32(s * s * 4 + m * s));
      // The last four header fields, two for resolution and two for palette use, are left at zero.
      for (int k = 24; k < 40; k += 4) EXPECT_EQ(u32(ico, e.offset + k), 0u);
      // The mask stays zero: alpha alone gives the transparency.
      const QByteArray mask = ico.mid(e.offset + 40 + s * s * 4, m * s);
      EXPECT_EQ(mask.count('\0'), mask.size());
    }

    // Qt's own ICO reader takes the file.
    QBuffer buffer;
    buffer.setData(ico);
    QImageReader reader(&buffer, "ico");
    ASSERT_EQ(reader.imageCount(), 4);
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(reader.jumpToImage(i));
      const QImage image = reader.read();
      EXPECT_EQ(image.size(), QSize(entries[i].size, entries[i].size))
          << reader.errorString().toStdString();
    }
  }
}

TEST(TrayGlyph, ColourRowsRunBottomUpInBlueGreenRedAlpha) {
  const QColor watch(0xFFE79C3C), ink(0xFF12100A);
  const QByteArray ico = TrayGlyph::paintIco(watch, ink, "72", "72\u00b0F");
  for (const auto& [s, offset] : {std::pair{16, 70}, std::pair{32, 3638}}) {
    // Draws the badge again with the label that suits the size, the short one below 32 pixels.
    // RGBA8888 fixes the bytes in memory as red, green, blue, alpha on any machine, which the
    // index swaps below depend on.
    const QImage drawn = TrayGlyph::_render(s, s >= 32 ? "72\u00b0F" : "72", watch, ink)
                             .convertToFormat(QImage::Format_RGBA8888);
    for (int row = 0; row < s; ++row) {
      // A DIB stores its bottom row first, so stored row 0 is compared with drawn line s - 1.
      const uchar* src = drawn.constScanLine(s - 1 - row);
      const char* dib = ico.constData() + offset + 40 + row * s * 4;
      for (int x = 0; x < s; ++x) {
        ASSERT_EQ(quint8(dib[4 * x]), src[4 * x + 2]) << s << " row " << row << " x " << x;
        ASSERT_EQ(quint8(dib[4 * x + 1]), src[4 * x + 1]);
        ASSERT_EQ(quint8(dib[4 * x + 2]), src[4 * x]);
        ASSERT_EQ(quint8(dib[4 * x + 3]), src[4 * x + 3]);
      }
    }
  }
  // A background pixel near the top edge of the 16-pixel badge, stored second row from the
  // end: the watch colour, opaque, in B, G, R, A.
  const char* px = ico.constData() + 70 + 40 + (16 - 1 - 1) * 16 * 4 + 8 * 4;
  EXPECT_EQ(quint8(px[0]), 0x3C);
  EXPECT_EQ(quint8(px[1]), 0x9C);
  EXPECT_EQ(quint8(px[2]), 0xE7);
  EXPECT_EQ(quint8(px[3]), 0xFF);
  // The large badge leaves its top rows clear: the last colour row is transparent.
  const char* top = ico.constData() + 3638 + 40 + 31 * 32 * 4;
  // Stored row 31 of the 32-pixel image is its topmost line. Only alpha is checked, since the
  // colour of a clear pixel does not show.
  for (int x = 0; x < 32; ++x) EXPECT_EQ(quint8(top[4 * x + 3]), 0) << x;
}

TEST(TrayGlyph, ColoursFollowTheMostSeriousAlert) {
  const TrayColors neutral{OvColors::surface(), OvColors::neutral100()};
  // The letter decides when there is one: a statement stays neutral whatever its severity. Without
  // a letter the severity steps in, so "Severe" takes the warning's colours and "Minor" stays
  // neutral.
  const struct {
    const char* name;
    std::optional<OvAlert> alert;
    TrayColors expected;
  } cases[] = {
      {"none", std::nullopt, neutral},
      {"watch", alertWith("A"), {QColor(0xFFE79C3C), QColor(0xFF12100A)}},
      {"warning", alertWith("W"), {QColor(0xFFF04A46), QColor(Qt::white)}},
      {"advisory", alertWith("Y"), {QColor(0xFF3FA66A), QColor(0xFF12100A)}},
      {"statement", alertWith("S"), neutral},
      {"no letter, severe", alertWith("", "Severe"), {QColor(0xFFF04A46), QColor(Qt::white)}},
      {"no letter, minor", alertWith("", "Minor"), neutral},
  };
  for (const auto& c : cases) {
    const TrayColors got = TrayGlyph::forAlert(c.alert);
    // Compares packed 8-bit values, because `QColor` equality also looks at how a colour is
    // stored.
    EXPECT_EQ(got.background.rgba(), c.expected.background.rgba()) << c.name;
    EXPECT_EQ(got.text.rgba(), c.expected.text.rgba()) << c.name;
  }
}

TEST(TrayGlyph, LongLabelsShrinkButNeverBelowTheFloor) {
  for (const int s : TrayGlyph::kSizes) {
    SCOPED_TRACE(s);
    // The width a label may take: 15 of 16 and 23 of 24 pixels, but 28 of 32 and 56 of 64, where
    // the margin grows with the badge.
    const double allowed = s < 32 ? s - 1 : s - s / 8.0;
    const TrayGlyph::Fit dash = TrayGlyph::_fit("\u2013", s);
    // A single dash fits everywhere and so keeps the starting size, 0.64 of the badge: 10.24 at 16
    // pixels.
    EXPECT_DOUBLE_EQ(dash.fontSize, 0.64 * s);
    const TrayGlyph::Fit longer = TrayGlyph::_fit("-12\u00b0C", s);
    EXPECT_GE(longer.fontSize, 0.34 * s - 1e-9);
    // A label either fits or has reached the floor, 0.34 of the badge, or 5.44 at 16 pixels. At
    // the floor it may still be too wide; the small tolerance absorbs rounding.
    EXPECT_TRUE(longer.size.width() <= allowed || longer.fontSize < 0.34 * s + 1e-9);
    EXPECT_DOUBLE_EQ(longer.size.height(), longer.fontSize);
  }
  EXPECT_LT(TrayGlyph::_fit("-12\u00b0C", 16).fontSize, 0.64 * 16);
  // Far too long for the badge: it stops exactly at the floor.
  EXPECT_DOUBLE_EQ(TrayGlyph::_fit("-123456789", 16).fontSize, 0.34 * 16);
}

TEST(TrayIconFile, KeepsTheNewestTwoAndDisposesTheFolder) {
  auto file = TrayIconFile::open();
  const QString dir = file->dirPath();
  EXPECT_TRUE(QFileInfo(dir).fileName().startsWith("orvanta-tray.")) << dir.toStdString();
  QString last;
  // Each write gets the next number in its name and its own content, so the checks can tell which
  // files stayed. The third write removes `tray-0.ico`.
  for (int i = 0; i < 3; ++i) last = file->write(QByteArray("ico") + char('0' + i));
  EXPECT_EQ(last, QDir(dir).absoluteFilePath("tray-2.ico"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
            (QStringList{"tray-1.ico", "tray-2.ico"}));
  QFile f(last);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "ico2");
  file->dispose();
  EXPECT_FALSE(QFileInfo::exists(dir));
  file->dispose();  // twice is harmless
}

TEST(TrayIconFile, AnUnwritableTempFolderFailsTheWriteAndTheNextOneRetries) {
  const QByteArray saved = qgetenv("TMPDIR");
  // Created before `TMPDIR` is changed, since it is placed in the temp folder itself.
  QTemporaryDir home;
  // Neither a missing folder nor a file can hold the icon folder (permissions would not
  // stop a test running as root).
  QFile plain(home.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  qputenv("TMPDIR", home.filePath("not-there").toLocal8Bit());
  // Opening with an unusable temp folder does not throw; the failure only shows at the writes.
  auto file = TrayIconFile::open();
  for (const QString& bad : {home.filePath("not-there/deeper"), plain.fileName()}) {
    qputenv("TMPDIR", bad.toLocal8Bit());
    EXPECT_THROW(file->write("x"), std::runtime_error) << bad.toStdString();
  }
  EXPECT_TRUE(file->dirPath().isEmpty());
  qputenv("TMPDIR", home.path().toLocal8Bit());
  // The same object recovers: the write reads `TMPDIR` afresh and makes its folder under the new
  // path.
  const QString path = file->write("y");
  EXPECT_TRUE(path.startsWith(home.path())) << path.toStdString();
  EXPECT_TRUE(QFileInfo::exists(path));
  file->dispose();
  // A null value means the variable was not set at all, which is not the same as set but empty, so
  // it is removed rather than written back.
  if (saved.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", saved);
}

TEST(TrayGlyph, BadgesForAPersonToLookAt) {
  // Each badge at its four sizes, scaled up 4 times without smoothing, one row per state.
  const struct {
    QString label;
    TrayColors colors;
  } rows[] = {
      {"72°", TrayGlyph::forAlert(alertWith("W"))},
      {"-12°", TrayGlyph::forAlert(alertWith("A"))},
      {"104°", TrayGlyph::forAlert(alertWith("Y"))},
      {"\u2013", TrayGlyph::forAlert(std::nullopt)},
  };
  // The largest badge scaled is 256 pixels; the other 16 give a margin of 8 on each side of its
  // cell.
  const int scale = 4, cell = 64 * scale + 16;
  QImage sheet(cell * 4, cell * 4, QImage::Format_ARGB32);
  // A mid grey shows the transparent parts of a badge against both light and dark colours.
  sheet.fill(QColor(0xFF808080));
  QPainter p(&sheet);
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 4; ++i) {
      const int s = TrayGlyph::kSizes[size_t(i)];
      const QString label = s >= 32 ? rows[r].label : trayBareNumber(rows[r].label);
      const QImage badge =
          TrayGlyph::_render(s, label, rows[r].colors.background, rows[r].colors.text);
      p.drawImage(QRect(i * cell + 8, r * cell + 8, s * scale, s * scale), badge);
    }
  // The painter has to let go of the image before it is saved.
  p.end();
  EXPECT_TRUE(sheet.save(QStringLiteral(ORVANTA_BINARY_DIR "/tray-badges.png")));
}
