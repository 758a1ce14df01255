#pragma once
// Turns the bytes of a GPS receiver into position fixes: frames NMEA 0183 sentences by
// line feed, checks their checksums, reads GGA and RMC of any talker and counts what
// it saw. No I/O, no timers: one decoder per connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geodesy.h"

struct OvNmeaFix {
  LatLng point;
  std::optional<double> accuracyM;   // GGA: HDOP x 5
  std::optional<int> sats;           // GGA: satellites in use
  std::optional<double> altitudeM;   // GGA: above mean sea level
  std::optional<double> speedKnots;  // RMC: speed over ground
  std::optional<double> courseDeg;   // RMC: course over ground

  std::string toString() const;
  friend bool operator==(const OvNmeaFix&, const OvNmeaFix&) = default;
};

struct OvNmeaStats {
  std::int64_t bytes = 0;
  std::int64_t sentences = 0;         // passed the checksum, of any kind
  std::int64_t checksumRejected = 0;  // wrong or unreadable checksum
  std::int64_t fixes = 0;

  OvNmeaStats copyWith(std::optional<std::int64_t> bytes,
                       std::optional<std::int64_t> sentences = std::nullopt,
                       std::optional<std::int64_t> checksumRejected = std::nullopt,
                       std::optional<std::int64_t> fixes = std::nullopt) const;
  friend bool operator==(const OvNmeaStats&, const OvNmeaStats&) = default;
};

class OvNmeaDecoder {
 public:
  // Feeds a chunk of bytes; yields the fixes of the complete lines in it, in order.
  std::vector<OvNmeaFix> addBytes(std::string_view bytes);
  // Decodes one line without its line feed.
  std::optional<OvNmeaFix> addLine(std::string_view line);

  const OvNmeaStats& stats() const { return _stats; }
  // The text after the last line feed, waiting for the rest of its sentence.
  const std::string& pending() const { return _pending; }

  static constexpr size_t kMaxPending = 4096;
  static constexpr size_t kKeptPending = 128;

 private:
  std::optional<std::vector<std::string_view>> _split(std::string_view line);
  std::optional<OvNmeaFix> _readGga(const std::vector<std::string_view>& fields);
  std::optional<OvNmeaFix> _readRmc(const std::vector<std::string_view>& fields);

  std::string _pending;
  std::optional<OvNmeaFix> _last;
  OvNmeaStats _stats;
};
