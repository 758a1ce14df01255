#pragma once
// The tray icon: a small badge with the primary place's temperature on a background in
// the colour of the most serious alert, drawn at 16, 24, 32 and 64 pixels and packed into
// one ICO file image; and the private folder the tray plugin reads those files from.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "models/alert.h"

class QTemporaryDir;

struct TrayColors {
  QColor background;
  QColor text;
  bool operator==(const TrayColors&) const = default;
};

// One image of an ICO file: its DIB bytes and its side in pixels.
struct TrayIcoImage {
  QByteArray dib;
  int size = 0;
};

class TrayGlyph {
 public:
  static constexpr std::array<int, 4> kSizes{16, 24, 32, 64};

  // A label laid out on one line at font size `fontSize` (logical pixels).
  struct Fit {
    QFont font;
    double fontSize = 0;
    QSizeF size;          // width, and the line height (the font size: line height 1.0)
    double baseline = 0;  // from the top of the line box
  };

  // Background and text colour for the most serious alert, or the neutral pair.
  static TrayColors forAlert(const std::optional<OvAlert>& alert);
  // The ICO file image: `small` at 16 and 24 pixels, `large` at 32 and 64.
  static QByteArray paintIco(const QColor& background, const QColor& text, const QString& small,
                             const QString& large);
  static QByteArray encodeIco(const std::vector<TrayIcoImage>& images);

  static QImage _render(int s, const QString& label, const QColor& background, const QColor& text);
  static Fit _fit(const QString& label, int s);
  // One image's DIB from straight (not premultiplied) RGBA bytes, rows top first.
  static QByteArray _dib(int s, const QByteArray& rgba);
};

// The folder of icon files: each write is a new file, the one before stays (the tray may
// still be showing it), the one before that goes.
class TrayIconFile {
 public:
  // Makes the folder; when it cannot be made now, the next write tries again.
  static std::unique_ptr<TrayIconFile> open();
  ~TrayIconFile();

  // Writes a new tray-N.ico and gives its absolute path; throws std::runtime_error when
  // the folder or the file cannot be made.
  QString write(const QByteArray& bytes);
  // Deletes the folder and everything in it; errors are ignored.
  void dispose();

  QString dirPath() const;
  std::optional<QString> current, previous;
  int next = 0;

 private:
  TrayIconFile() = default;
  bool _makeDir();
  std::unique_ptr<QTemporaryDir> _dir;
};
