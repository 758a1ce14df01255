/*
 * Turns the program's arguments into checked UTF-8. Each one goes from commandLineArguments
 * through utf8FromArgument, which decodes the bytes to UTF-16, and on to utf8FromWide, which
 * applies the length limit and encodes again. A rejected argument still takes its place in the
 * list as an empty string, so later positions do not shift.
 */
#include "command_line.h"

#include <QString>
#include <QStringDecoder>

std::string utf8FromWide(const char16_t* text) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < kMaxArgumentUnits && text[n] != 0) ++n;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return {};
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written
      // below as four bytes.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf8FromArgument(const char* bytes) {
  if (!bytes) return {};
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode(QByteArrayView(bytes));
  if (decode.hasError()) return {};
  return utf8FromWide(reinterpret_cast<const char16_t*>(text.utf16()));
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.push_back(utf8FromArgument(argv[i]));
  return out;
}
