/*
 * Decodes the protobuf bytes of a vector tile, gzipped or plain, into layers, features and
 * properties, and answers lookups on the result. decodeMvt unpacks the body and passes each layer
 * message to readLayer, which gathers keys, values and raw features first and only then has
 * readFeature and decodeGeometry decode the features. Errors travel as exceptions inside this
 * code: Fatal gives up the whole tile, SkipFeature drops one feature with a warning. The index
 * checks made while decoding are what let the property lookups go without their own.
 */
#include "mapkit/vector_tile.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <protozero/pbf_reader.hpp>

namespace mapkit {

namespace {

using protozero::pbf_wire_type;

// Ends the decoding of the whole tile. decodeMvt catches it and returns `why` as the error text.
struct Fatal {
  QString why;
};
// Drops a single feature. readLayer catches it, turns `why` into a warning and goes on with the
// next feature.
struct SkipFeature {
  QString why;
};

// protozero's getters take the right wire type as a precondition, so this has to run before each
// of them.
void expectWire(const protozero::pbf_reader& r, pbf_wire_type type, const char* what) {
  if (r.wire_type() != type) throw Fatal{QStringLiteral("%1 has the wrong field type").arg(what)};
}

bool isGzip(const QByteArray& data) {
  return data.size() >= 2 && quint8(data[0]) == 0x1f && quint8(data[1]) == 0x8b;
}

// Inflates a gzip (or zlib) body, refusing to grow past `limit` bytes.
std::optional<QByteArray> inflateBody(const QByteArray& data, qint64 limit, QString* error) {
  z_stream zs{};
  // 15 selects the largest window, and adding 32 makes zlib detect a gzip or zlib header by
  // itself.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) {
    *error = QStringLiteral("cannot start inflating");
    return std::nullopt;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  zs.avail_in = uInt(data.size());
  QByteArray out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  // Inflates chunk by chunk until zlib reports the end of the stream. Each way out calls
  // inflateEnd, which frees zlib's state; a new return needs it too.
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      *error = QStringLiteral("gzip body is corrupt");
      return std::nullopt;
    }
    const qint64 got = qint64(sizeof chunk - zs.avail_out);
    // Checked before appending, so `out` never grows past the limit. A body of exactly `limit`
    // bytes is still accepted.
    if (out.size() + got > limit) {
      inflateEnd(&zs);
      *error = QStringLiteral("gzip body inflates past %1 bytes").arg(limit);
      return std::nullopt;
    }
    out.append(chunk, got);
    // No input is left, nothing came out and the end was not reached, so another turn could gain
    // nothing.
    if (rc == Z_OK && zs.avail_in == 0 && got == 0) {
      inflateEnd(&zs);
      *error = QStringLiteral("gzip body is truncated");
      return std::nullopt;
    }
  }
  inflateEnd(&zs);
  return out;
}

// Reads one property value, which must have exactly one field. `number` is filled for all numeric
// kinds and for booleans, so a reader can use it without telling those kinds apart.
MvtValue readValue(protozero::pbf_reader r) {
  MvtValue v;
  int fields = 0;
  while (r.next()) {
    ++fields;
    switch (r.tag()) {
      case 1:
        expectWire(r, pbf_wire_type::length_delimited, "string value");
        v.kind = MvtValue::Kind::String;
        v.string = r.get_string();
        break;
      case 2:
        expectWire(r, pbf_wire_type::fixed32, "float value");
        v.kind = MvtValue::Kind::Float;
        v.number = r.get_float();
        break;
      case 3:
        expectWire(r, pbf_wire_type::fixed64, "double value");
        v.kind = MvtValue::Kind::Double;
        v.number = r.get_double();
        break;
      case 4:
        expectWire(r, pbf_wire_type::varint, "int value");
        v.kind = MvtValue::Kind::Int;
        v.integer = r.get_int64();
        // A double is exact only up to 2^53; larger values keep their full precision in `integer`.
        v.number = double(v.integer);
        break;
      case 5:
        expectWire(r, pbf_wire_type::varint, "uint value");
        v.kind = MvtValue::Kind::UInt;
        v.unsignedInteger = r.get_uint64();
        v.number = double(v.unsignedInteger);
        break;
      case 6:
        expectWire(r, pbf_wire_type::varint, "sint value");
        v.kind = MvtValue::Kind::SInt;
        v.integer = r.get_sint64();
        v.number = double(v.integer);
        break;
      case 7:
        expectWire(r, pbf_wire_type::varint, "bool value");
        v.kind = MvtValue::Kind::Bool;
        v.number = r.get_bool() ? 1 : 0;
        break;
      default:
        throw Fatal{QStringLiteral("value of unknown type (field %1)").arg(r.tag())};
    }
  }
  if (fields != 1) throw Fatal{QStringLiteral("value with %1 fields instead of one").arg(fields)};
  return v;
}

// Clamps rather than wraps: a coordinate of 2147483648 is stored as 2147483647.
int saturate(std::int64_t v) {
  return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
}

// Turns the command stream into parts. Counts are checked against what is left before any
// point is stored, so a huge count never allocates.
void decodeGeometry(const std::vector<std::uint32_t>& cmds, MvtFeature& f) {
  enum { MoveTo = 1, LineTo = 2, ClosePath = 7 };
  const size_t n = cmds.size();
  // The reservation is capped at 65536 points; larger geometries grow as they are read.
  f.points.reserve(std::min<size_t>(n / 2 + 1, 1 << 16));
  // The running position is kept in 64 bits and is not clamped itself, so later deltas still start
  // from the true position after a point has been saturated.
  std::int64_t x = 0, y = 0;
  size_t i = 0;
  bool started = false;
  size_t partStart = 0;
  // Records the index just past the part's last point. Nothing is recorded for an empty part, so
  // calling this again after ClosePath does no harm.
  auto endPart = [&] {
    if (f.points.size() > partStart) f.partEnds.push_back(std::uint32_t(f.points.size()));
    partStart = f.points.size();
  };
  while (i < n) {
    const std::uint32_t c = cmds[i++];
    const std::uint32_t id = c & 7, count = c >> 3;
    if (id == MoveTo || id == LineTo) {
      if (id == LineTo && !started) throw Fatal{QStringLiteral("geometry starts with LineTo")};
      if (count == 0) throw Fatal{QStringLiteral("geometry command with count 0")};
      // Each repeat takes two parameters: with 5 words left, a count of 2 passes and 3 fails.
      if (size_t(count) > (n - i) / 2)
        throw Fatal{QStringLiteral("geometry command count %1 exceeds its parameters").arg(count)};
      if (id == MoveTo) {
        // Lines and polygons start one part per MoveTo, while a point feature may list many points
        // in one command; those share a single part.
        if (f.type != MvtGeomType::Point && f.type != MvtGeomType::Unknown && count != 1)
          throw Fatal{QStringLiteral("MoveTo with count %1 in a line or polygon").arg(count)};
        endPart();
        started = true;
      }
      for (std::uint32_t k = 0; k < count; ++k) {
        x += protozero::decode_zigzag32(cmds[i++]);
        y += protozero::decode_zigzag32(cmds[i++]);
        f.points.emplace_back(saturate(x), saturate(y));
      }
      if (id == LineTo && f.type == MvtGeomType::Point)
        throw Fatal{QStringLiteral("LineTo in a point geometry")};
    } else if (id == ClosePath) {
      if (!started) throw Fatal{QStringLiteral("geometry starts with ClosePath")};
      if (count != 1) throw Fatal{QStringLiteral("ClosePath with count %1").arg(count)};
      if (f.type == MvtGeomType::Point || f.type == MvtGeomType::LineString)
        throw Fatal{QStringLiteral("ClosePath in a point or line geometry")};
      if (f.points.size() == partStart) throw Fatal{QStringLiteral("ClosePath of an empty ring")};
      const QPoint first = f.points[partStart];
      // The first point is stored again at the end of the ring. mvtRingArea needs this, as it only
      // sums over neighbouring stored points.
      f.points.push_back(first);
      endPart();
    } else {
      throw Fatal{QStringLiteral("unknown geometry command %1").arg(id)};
    }
  }
  endPart();
}

// Reads one feature in two steps, because its fields may come in any order: the geometry is kept
// as a view until the loop ends, since decoding it depends on the type. `scratch` is a buffer lent
// by readLayer, so its storage is reused from feature to feature.
std::optional<MvtFeature> readFeature(protozero::pbf_reader r, const MvtLayer& layer,
                                      std::vector<std::uint32_t>& scratch) {
  MvtFeature f;
  bool haveGeometry = false, twoGeometries = false;
  protozero::data_view geometry;
  while (r.next()) {
    switch (r.tag()) {
      case 1:
        expectWire(r, pbf_wire_type::varint, "feature id");
        f.id = r.get_uint64();
        break;
      case 2: {
        expectWire(r, pbf_wire_type::length_delimited, "feature tags");
        const auto range = r.get_packed_uint32();
        f.tags.assign(range.begin(), range.end());
        break;
      }
      case 3: {
        expectWire(r, pbf_wire_type::varint, "feature type");
        const auto t = r.get_enum();
        // Types outside 0 to 3 become -1, which is turned into a skip below once the tags have
        // been checked.
        f.type = (t >= 0 && t <= 3) ? MvtGeomType(t) : MvtGeomType(-1);
        break;
      }
      case 4:
        expectWire(r, pbf_wire_type::length_delimited, "feature geometry");
        twoGeometries = haveGeometry;
        haveGeometry = true;
        geometry = r.get_view();
        break;
      default:
        r.skip();
    }
  }
  // Tags alternate between key index and value index. An index out of range is fatal even if the
  // feature would be skipped anyway, and propertyAt relies on this check when it indexes `values`.
  for (size_t i = 0; i < f.tags.size(); i += 2) {
    if (f.tags[i] >= layer.keys.size())
      throw Fatal{QStringLiteral("tag names key %1 of %2").arg(f.tags[i]).arg(layer.keys.size())};
    if (i + 1 < f.tags.size() && f.tags[i + 1] >= layer.values.size())
      throw Fatal{
          QStringLiteral("tag names value %1 of %2").arg(f.tags[i + 1]).arg(layer.values.size())};
  }
  if (!haveGeometry) throw SkipFeature{QStringLiteral("feature without geometry")};
  if (twoGeometries) throw SkipFeature{QStringLiteral("feature with two geometries")};
  if (f.tags.size() % 2) throw SkipFeature{QStringLiteral("feature with an odd tag list")};
  if (int(f.type) < 0 || int(f.type) > 3)
    throw SkipFeature{QStringLiteral("feature of unknown geometry type")};
  // Each varint is at least one byte, so the byte length bounds the command count.
  scratch.clear();
  {
    protozero::const_varint_iterator<std::uint32_t> it(geometry.data(),
                                                       geometry.data() + geometry.size());
    protozero::const_varint_iterator<std::uint32_t> end(geometry.data() + geometry.size(),
                                                        geometry.data() + geometry.size());
    for (; it != end; ++it) scratch.push_back(*it);
  }
  decodeGeometry(scratch, f);
  return f;
}

// Collects the features as views first, because keys and values may follow them in the message and
// readFeature checks tags against the complete tables. The views point into the tile's bytes,
// which must stay alive until the features are decoded.
MvtLayer readLayer(protozero::pbf_reader r, QStringList& warnings) {
  MvtLayer layer;
  bool haveName = false;
  std::vector<protozero::data_view> features;
  while (r.next()) {
    switch (r.tag()) {
      case 1:
        expectWire(r, pbf_wire_type::length_delimited, "layer name");
        layer.name = r.get_string();
        haveName = true;
        break;
      case 2:
        expectWire(r, pbf_wire_type::length_delimited, "feature");
        features.push_back(r.get_view());
        break;
      case 3:
        expectWire(r, pbf_wire_type::length_delimited, "key");
        layer.keys.push_back(r.get_string());
        break;
      case 4:
        expectWire(r, pbf_wire_type::length_delimited, "value");
        layer.values.push_back(readValue(r.get_message()));
        break;
      case 5:
        expectWire(r, pbf_wire_type::varint, "layer extent");
        layer.extent = r.get_uint32();
        break;
      case 15:
        expectWire(r, pbf_wire_type::varint, "layer version");
        layer.version = r.get_uint32();
        break;
      default:
        r.skip();
    }
  }
  if (!haveName) throw Fatal{QStringLiteral("layer without a name")};
  // The renderer divides by the extent to get its scale, so zero cannot be let through.
  if (layer.extent == 0)
    throw Fatal{
        QStringLiteral("layer \"%1\" has extent 0").arg(QString::fromStdString(layer.name))};
  if (layer.version < 1 || layer.version > 2)
    throw Fatal{QStringLiteral("layer version %1 is not supported").arg(layer.version)};
  layer.features.reserve(features.size());
  std::vector<std::uint32_t> scratch;
  for (const auto& view : features) {
    // The try block sits inside the loop so that one bad feature costs only itself; a Fatal passes
    // through and ends the tile.
    try {
      if (auto f = readFeature(protozero::pbf_reader(view), layer, scratch))
        layer.features.push_back(std::move(*f));
    } catch (const SkipFeature& skip) {
      warnings
          << QStringLiteral("layer \"%1\": %2").arg(QString::fromStdString(layer.name), skip.why);
    }
  }
  return layer;
}

}  // namespace

// The inflation limit applies to gzipped input only; other bytes are parsed as they are. An empty
// body gives a tile without layers and no error.
MvtDecodeResult decodeMvt(const QByteArray& input, qint64 maxInflated) {
  MvtDecodeResult result;
  QByteArray data = input;
  if (isGzip(input)) {
    auto inflated = inflateBody(input, maxInflated, &result.error);
    if (!inflated) return result;
    data = std::move(*inflated);
  }
  try {
    MvtTile tile;
    protozero::pbf_reader r(data.constData(), size_t(data.size()));
    while (r.next()) {
      if (r.tag() == 3) {
        expectWire(r, pbf_wire_type::length_delimited, "layer");
        tile.layers.push_back(readLayer(r.get_message(), result.warnings));
      } else {
        r.skip();
      }
    }
    // Assigned only after all layers have been read, so a failure midway hands out no partial
    // tile. Warnings gathered before the failure stay in the result.
    result.tile = std::move(tile);
  } catch (const Fatal& fatal) {
    result.error = fatal.why;
  } catch (const protozero::exception& e) {
    result.error = QStringLiteral("broken protobuf: %1").arg(QString::fromUtf8(e.what()));
  } catch (const std::bad_alloc&) {
    result.error = QStringLiteral("tile too large");
  }
  return result;
}

// If several layers share a name, the first one is returned. The pointer refers into `layers` and
// lasts only as long as that vector is left unchanged.
const MvtLayer* MvtTile::layer(std::string_view name) const {
  for (const auto& l : layers)
    if (l.name == name) return &l;
  return nullptr;
}

// An estimate built from fixed sizes per item, not a measurement. One layer without keys or
// values, holding a feature with 10 points, one part and 4 tags, costs 256 + 128 + 96 + 80 + 20 =
// 580.
qint64 MvtTile::byteCost() const {
  qint64 cost = 256;
  for (const auto& l : layers) {
    cost += 128 + qint64(l.keys.size()) * 48 + qint64(l.values.size()) * 64;
    for (const auto& f : l.features)
      cost += 96 + qint64(f.points.size()) * 8 + qint64(f.partEnds.size() + f.tags.size()) * 4;
  }
  return cost;
}

// The index holds for all features of this layer, so a caller can look it up once and then use
// propertyAt for each feature.
int MvtLayer::keyIndex(std::string_view key) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return int(i);
  return -1;
}

// Accepts the -1 that keyIndex returns for an unknown key and answers with null. If a key is
// listed twice, its first value wins.
const MvtValue* MvtLayer::propertyAt(const MvtFeature& feature, int k) const {
  if (k < 0) return nullptr;
  for (size_t i = 0; i + 1 < feature.tags.size(); i += 2)
    if (feature.tags[i] == std::uint32_t(k)) return &values[feature.tags[i + 1]];
  return nullptr;
}

const MvtValue* MvtLayer::property(const MvtFeature& feature, std::string_view key) const {
  return propertyAt(feature, keyIndex(key));
}

// The shoelace sum, whose sign tells the ring's direction: (0,0), (10,0), (10,10), (0,10), (0,0)
// gives 100, and the reverse order gives -100. The products are taken in double because they could
// overflow an int.
double mvtRingArea(const MvtFeature& f, int part) {
  double a = 0;
  const auto b = f.partBegin(part), e = f.partEnd(part);
  for (auto i = b; i + 1 < e; ++i)
    a += double(f.points[i].x()) * f.points[i + 1].y() -
         double(f.points[i + 1].x()) * f.points[i].y();
  return a / 2;
}

}  // namespace mapkit
