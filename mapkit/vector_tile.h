#pragma once
// Mapbox Vector Tiles (protobuf, version 1 and 2): a decoded tile with its layers, features,
// properties and geometry in tile coordinates.
//
// Tiles come from outside, so decoding never trusts a count: a fault confined to one
// feature (no geometry, an odd tag list, two geometry fields, an unknown geometry type)
// drops that feature and is reported as a warning; anything else (broken protobuf, wrong
// field types, missing layer names, out-of-range tags, bad geometry commands) drops the
// whole tile with a reason.

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mapkit {

// One property value, with the protobuf field it came in.
struct MvtValue {
  enum class Kind { String, Float, Double, Int, UInt, SInt, Bool };
  Kind kind = Kind::String;
  std::string string;
  double number = 0;  // every numeric kind and bool (0/1), as a double
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;

  bool isNumber() const { return kind != Kind::String && kind != Kind::Bool; }
};

enum class MvtGeomType { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

struct MvtFeature {
  std::optional<std::uint64_t> id;
  MvtGeomType type = MvtGeomType::Unknown;
  std::vector<std::uint32_t> tags;  // pairs of key and value indexes into the layer
  // All points of all parts; part i runs from partEnds[i-1] (or 0) to partEnds[i]. One part
  // per MoveTo; a closed ring ends with its first point again.
  std::vector<QPoint> points;
  std::vector<std::uint32_t> partEnds;

  int partCount() const { return int(partEnds.size()); }
  std::uint32_t partBegin(int i) const { return i == 0 ? 0 : partEnds[size_t(i) - 1]; }
  std::uint32_t partEnd(int i) const { return partEnds[size_t(i)]; }
};

struct MvtLayer {
  std::string name;
  std::uint32_t version = 1;
  std::uint32_t extent = 4096;
  std::vector<std::string> keys;
  std::vector<MvtValue> values;
  std::vector<MvtFeature> features;

  // The feature's value for `key`, or null.
  const MvtValue* property(const MvtFeature& feature, std::string_view key) const;
  // The index of `key` in keys, or -1 (for repeated lookups of one key).
  int keyIndex(std::string_view key) const;
  const MvtValue* propertyAt(const MvtFeature& feature, int keyIndex) const;
};

struct MvtTile {
  std::vector<MvtLayer> layers;
  const MvtLayer* layer(std::string_view name) const;
  qint64 byteCost() const;
};

struct MvtDecodeResult {
  std::optional<MvtTile> tile;  // empty when the tile is fatally malformed
  QString error;                // why the tile was dropped
  QStringList warnings;         // one per dropped feature
};

// Decodes a tile; gzip-compressed bodies (as tile servers often send them) are inflated
// first, up to `maxInflated` bytes.
MvtDecodeResult decodeMvt(const QByteArray& data, qint64 maxInflated = 32ll << 20);

// Signed area of a ring (shoelace, tile coordinates with y down): positive for the
// exterior rings of version 2 tiles, negative for holes.
double mvtRingArea(const MvtFeature& feature, int part);

}  // namespace mapkit
