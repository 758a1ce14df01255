/*
 * Turns doubles into plain decimal text and text back into numbers, using std::to_chars and
 * std::from_chars, which ignore the locale. The formatters deal with NaN and infinities first,
 * then write digits into a stack buffer; the variants that add or trim a fraction edit the
 * finished text. The readers check the text before converting it and return none instead of a
 * partial result. Calls share no state.
 */
#include "core/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {
// Holds the fixed form of any double (309 integer digits, or 340 fraction digits).
using Buffer = std::array<char, 512>;

std::optional<QString> nonFinite(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return std::nullopt;
}

// to_chars writes no terminating zero, so the length comes from the end pointer it returned.
QString toText(const Buffer& buf, const char* end) {
  return QString::fromLatin1(buf.data(), end - buf.data());
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

QString ovShortest(double value) {
  if (auto text = nonFinite(value)) return *text;
  Buffer buf;
  // Without a precision, to_chars picks the fewest digits that read back exactly; the fixed format
  // keeps 1e21 out of exponent form.
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  return toText(buf, r.ptr);
}

QString ovShortestWithFraction(double value) {
  QString text = ovShortest(value);
  if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

QString ovFixed(double value, int decimals) {
  if (auto text = nonFinite(value)) return *text;
  decimals = std::clamp(decimals, 0, 20);
  Buffer buf;
  // to_chars rounds an exact tie to even; a tie is only possible when the value has at
  // most decimals + 1 binary fraction digits, and then this text is exact.
  const double scaled = std::ldexp(value, decimals + 1);
  // A tie scales to a whole number: 0.125 at 2 decimals gives 0.125 * 8 = 1, and its 3-digit text
  // "0.125" ends in 5. Moving the value one double away from zero makes the final call print
  // "0.13". 2.675 scales to about 21.4, so it is no tie and is rounded as it is.
  if (scaled == std::trunc(scaled)) {
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::fixed, decimals + 1);
    if (r.ptr[-1] == '5') value = std::nextafter(value, value < 0 ? -INFINITY : INFINITY);
  }
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  return toText(buf, r.ptr);
}

QString ovFixedTrimmed(double value, int decimals) {
  QString text = ovFixed(value, decimals);
  // Without a point the zeros belong to the integer: "100" would shrink to "1".
  if (!std::isfinite(value) || !text.contains(QLatin1Char('.'))) return text;
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text;
}

std::optional<long long> ovRoundToInt(double value) {
  const double rounded = std::round(value);
  // 2^63 is the first double beyond long long.
  if (!std::isfinite(rounded) || rounded >= 9223372036854775808.0 ||
      rounded < -9223372036854775808.0) {
    return std::nullopt;
  }
  // Casting a double outside the range is undefined, hence the check first; -2^63 itself fits.
  return static_cast<long long>(rounded);
}

std::optional<double> ovParseDouble(std::string_view text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  // from_chars refuses a leading '+', so the sign is skipped here and a minus is applied at the
  // end.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++pos;
  const std::size_t start = pos;
  std::size_t mantissaDigits = 0;
  while (pos < text.size() && isDigit(text[pos])) ++pos, ++mantissaDigits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    std::size_t exponentDigits = 0;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++exponentDigits;
    // Refuses "1e" and "1e+".
    if (exponentDigits == 0) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  double value = 0;
  const auto r = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                 std::chars_format::general);
  // Overflow such as "1e999" is reported through ec.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> ovParseDouble(QStringView text) {
  // A named variable, so the bytes outlive the view passed on.
  const QByteArray utf8 = text.toUtf8();
  return ovParseDouble(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::optional<long long> ovParseInt(std::string_view text) {
  std::size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;
  // from_chars takes a leading '-' itself; reject "+-5" and "-+5".
  if (start < text.size() && text[start] == '-' && start == 1) return std::nullopt;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const char* digits = (first < last && *first == '-') ? first + 1 : first;
  if (digits == last || !isDigit(*digits)) return std::nullopt;
  long long value = 0;
  const auto r = std::from_chars(first, last, value, 10);
  // Values beyond 64 bits set ec; "12a" stops before last.
  if (r.ec != std::errc() || r.ptr != last) return std::nullopt;
  return value;
}

std::optional<long long> ovParseInt(QStringView text) {
  const QByteArray utf8 = text.toUtf8();
  return ovParseInt(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}
