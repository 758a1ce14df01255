/*
 * Turns a raw byte stream from a satellite receiver into position fixes. addBytes collects bytes
 * up to a line feed and passes the line to addLine, where _split verifies the checksum and cuts
 * the fields, and the address picks _readGga or _readRmc. The two sentences carry different
 * values, so _last holds the latest fix and each reader fills in from it what its own sentence
 * lacks. Bytes may arrive split at any point, but must come in stream order.
 */
#include "data/nmea_decoder.h"

#include <charconv>
#include <cmath>

namespace {

// Bytes are taken as Latin-1 characters, so the white space trimmed is that of the
// first 256 code points, including NEL and NO-BREAK SPACE.
bool isSpace(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isSpace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text must be a number: "12x" and empty text give nothing, as do "inf" and "nan", which
// std::from_chars would take. It takes no leading plus, so that is removed first.
std::optional<double> toDouble(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> toInt(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// ddmm.mmmm or dddmm.mmmm; negated only for exactly the negative hemisphere letter.
std::optional<double> degrees(std::string_view field, std::string_view hemisphere,
                              std::string_view negative) {
  // The two digits before the dot are whole minutes and what precedes them is degrees: "4807.038"
  // splits into 48 and 07.038, giving 48 + 7.038 / 60 = 48.1173. Fewer than three digits leave no
  // room for degrees.
  if (field.empty()) return std::nullopt;
  const size_t dot = field.find('.');
  const size_t d = dot == std::string_view::npos ? field.size() : dot;
  if (d < 3) return std::nullopt;
  const auto deg = toDouble(field.substr(0, d - 2));
  const auto minutes = toDouble(field.substr(d - 2));
  if (!deg || !minutes || !(*minutes < 60)) return std::nullopt;
  const double value = *deg + *minutes / 60;
  return hemisphere == negative ? -value : value;
}

std::optional<LatLng> point(std::string_view lat, std::string_view ns, std::string_view lon,
                            std::string_view ew) {
  const auto latitude = degrees(lat, ns, "S");
  const auto longitude = degrees(lon, ew, "W");
  if (!latitude || !longitude) return std::nullopt;
  if (*latitude < -90 || *latitude > 90 || *longitude < -180 || *longitude > 180) {
    return std::nullopt;
  }
  // Receivers report (0, 0) before their first fix.
  if (*latitude == 0 && *longitude == 0) return std::nullopt;
  return LatLng{*latitude, *longitude};
}

// std::to_chars writes the shortest text that reads back to the same value; a whole number such as
// 48 becomes "48.0", while forms with a dot or exponent stay.
std::string numberText(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (std::isfinite(v) && s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string OvNmeaFix::toString() const {
  return "OvNmeaFix(" + numberText(point.latitude) + ", " + numberText(point.longitude) +
         ", sats: " + (sats ? std::to_string(*sats) : std::string("null")) + ")";
}

OvNmeaStats OvNmeaStats::copyWith(std::optional<std::int64_t> bytes_,
                                  std::optional<std::int64_t> sentences_,
                                  std::optional<std::int64_t> checksumRejected_,
                                  std::optional<std::int64_t> fixes_) const {
  return {bytes_.value_or(bytes), sentences_.value_or(sentences),
          checksumRejected_.value_or(checksumRejected), fixes_.value_or(fixes)};
}

std::vector<OvNmeaFix> OvNmeaDecoder::addBytes(std::string_view bytes) {
  _stats = _stats.copyWith(_stats.bytes + static_cast<std::int64_t>(bytes.size()));
  _pending.append(bytes);
  std::vector<OvNmeaFix> fixes;
  size_t from = 0;
  // Lines are views into _pending, so the used part is erased after the loop and not inside it. A
  // tail with no line feed stays for the next call.
  for (size_t lf = _pending.find('\n'); lf != std::string::npos; lf = _pending.find('\n', from)) {
    if (auto fix = addLine(std::string_view(_pending).substr(from, lf - from))) {
      fixes.push_back(std::move(*fix));
    }
    from = lf + 1;
  }
  _pending.erase(0, from);
  // A receiver at the wrong baud rate sends no line feeds: keep the tail only.
  if (_pending.size() > kMaxPending) _pending.erase(0, _pending.size() - kKeptPending);
  return fixes;
}

std::optional<OvNmeaFix> OvNmeaDecoder::addLine(std::string_view line) {
  const auto fields = _split(line);
  if (!fields) return std::nullopt;
  std::string_view address = (*fields)[0];
  if (address.size() >= 5) address.remove_prefix(2);  // the talker: GP, GN, ...
  if (address == "GGA") return _readGga(*fields);
  if (address == "RMC") return _readRmc(*fields);
  return std::nullopt;
}

// The fields returned are views into line and last only as long as its bytes. A line without a
// dollar sign, or without two characters after the last star, is dropped uncounted; a bad checksum
// raises checksumRejected.
std::optional<std::vector<std::string_view>> OvNmeaDecoder::_split(std::string_view line) {
  line = trimmed(line);
  const size_t dollar = line.find('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  const std::string_view afterDollar = line.substr(dollar + 1);
  const size_t star = afterDollar.rfind('*');
  if (star == std::string_view::npos || afterDollar.size() - star - 1 < 2) return std::nullopt;
  const std::string_view body = afterDollar.substr(0, star);
  unsigned sum = 0;
  // XOR of the bytes between dollar sign and star: "A,B" gives 0x41 ^ 0x2C ^ 0x42 = 0x2F, so
  // "$A,B*2F" passes.
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  const int high = hexDigit(afterDollar[star + 1]);
  const int low = hexDigit(afterDollar[star + 2]);
  if (high < 0 || low < 0 || static_cast<unsigned>(high * 16 + low) != sum) {
    _stats = _stats.copyWith(std::nullopt, std::nullopt, _stats.checksumRejected + 1);
    return std::nullopt;
  }
  _stats = _stats.copyWith(std::nullopt, _stats.sentences + 1);
  std::vector<std::string_view> fields;
  size_t from = 0;
  // Empty fields are kept, so positions stay fixed: "GGA,,5" gives three. Even an empty body gives
  // one field, which addLine relies on.
  for (;;) {
    const size_t comma = body.find(',', from);
    fields.push_back(body.substr(from, comma == std::string_view::npos ? comma : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return fields;
}

std::optional<OvNmeaFix> OvNmeaDecoder::_readGga(const std::vector<std::string_view>& f) {
  if (f.size() < 10) return std::nullopt;
  // An empty or unreadable quality field counts as 0.
  if (toInt(f[6]).value_or(0) == 0) return std::nullopt;  // no fix yet
  const auto p = point(f[2], f[3], f[4], f[5]);
  if (!p) return std::nullopt;
  OvNmeaFix fix;
  fix.point = *p;
  // Accuracy is estimated as five metres per unit of HDOP: 0.9 gives 4.5. Without an HDOP it stays
  // unset and is not taken from _last.
  if (const auto hdop = toDouble(f[8])) fix.accuracyM = *hdop * 5;
  fix.sats = toInt(f[7]);
  fix.altitudeM = toDouble(f[9]);
  if (_last) {
    fix.speedKnots = _last->speedKnots;
    fix.courseDeg = _last->courseDeg;
  }
  _last = fix;
  _stats = _stats.copyWith(std::nullopt, std::nullopt, std::nullopt, _stats.fixes + 1);
  return fix;
}

std::optional<OvNmeaFix> OvNmeaDecoder::_readRmc(const std::vector<std::string_view>& f) {
  if (f.size() < 10) return std::nullopt;
  if (f[2] != "A") return std::nullopt;  // V: the receiver has no fix
  const auto p = point(f[3], f[4], f[5], f[6]);
  if (!p) return std::nullopt;
  OvNmeaFix fix;
  fix.point = *p;
  // An empty speed or course field clears the value, since both are read from this sentence and
  // not from _last.
  fix.speedKnots = toDouble(f[7]);
  fix.courseDeg = toDouble(f[8]);
  if (_last) {
    fix.accuracyM = _last->accuracyM;
    fix.sats = _last->sats;
    fix.altitudeM = _last->altitudeM;
  }
  _last = fix;
  // Counts sentences that gave a fix, so a GGA and an RMC for the same moment add two.
  _stats = _stats.copyWith(std::nullopt, std::nullopt, std::nullopt, _stats.fixes + 1);
  return fix;
}
