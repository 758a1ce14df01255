// The worker's command handler and its thread, without Qt: this file also runs
// under ThreadSanitizer.
#include "data/level2/decode_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "l2_test_util.h"

namespace {

using json = nlohmann::json;

std::string tordChunk(int n) {
  char name[64];
  std::snprintf(name, sizeof name, "20260811-225858-%03d-%c", n,
                n == 1    ? 'S'
                : n == 49 ? 'E'
                          : 'I');
  return "nexrad/chunks/TORD_20260811_225858_v185/" + std::string(name);
}

// A request is a positional array of id, command, site and payload. The handler reads it by index,
// so the order is part of the protocol.
json request(int id, const std::string& command, const std::string& site, json payload = nullptr) {
  return json::array({id, command, site, std::move(payload)});
}

// json::binary keeps the chunk as raw bytes inside the json value, with no text encoding. A null
// chunk number is used for input that is not a numbered chunk, such as a whole volume.
json ingestPayload(Bytes bytes, json chunk, bool merge = false) {
  return json::array({json::binary(std::move(bytes)), std::move(chunk), merge});
}

// Keys are pairs of cut number and moment, with cuts counted from 1: everyRef(2) gives
// [[1,"REF"],[2,"REF"]].
json everyRef(int cuts) {
  json keys = json::array();
  for (int c = 1; c <= cuts; ++c) keys.push_back(json::array({c, "REF"}));
  return keys;
}

struct Worker {
  // The clock is injected and stands still, so no result depends on when the test runs.
  Level2DecodeWorker worker{[] { return OvInstant(std::chrono::seconds(1'786'000'000)); }};
  // Drops the stop flag, so a test of shutdown has to call the inner worker itself. Exceptions
  // pass through to the caller, as nothing here catches them.
  std::optional<json> handle(json r) {
    bool stop = false;
    return worker.handle(r, stop);
  }
};

TEST(DecodeWorker, IngestReplyOfRealChunks) {
  Worker w;
  w.handle(request(1, "attach", "TORD", everyRef(16)));
  w.handle(request(2, "ingest", "TORD", ingestPayload(readFixtureBytes(tordChunk(1)), 1)));
  // The first chunk's reply is ignored; the checks are on the second, which builds on the store
  // that the first one left behind.
  const json r =
      *w.handle(request(3, "ingest", "TORD", ingestPayload(readFixtureBytes(tordChunk(2)), 2)));
  EXPECT_EQ(r["site"], "TORD");
  EXPECT_EQ(r["touched"], json::parse(R"([[1, "REF"]])"));
  EXPECT_GT(r["radials"].get<int>(), 0);
  EXPECT_EQ(r["ended"], false);
  // The payload carries only bytes, a chunk number and the merge flag, so the volume id must come
  // from the data itself.
  EXPECT_EQ(r["volume"], "185");
  EXPECT_EQ(r["tilts"], json::parse("[1]"));
  // All 16 cuts are listed although only tilt 1 has arrived, so presence in this list does not
  // mean that data is there.
  EXPECT_EQ(r["available"].size(), 16u);
  EXPECT_EQ(r["available"][0][0], 1);
  EXPECT_EQ(r["available"][0][5], 1);  // confirmed
  EXPECT_GT(r["retained"].get<long long>(), 0);
  EXPECT_EQ(r["status"].size(), 18u);
  EXPECT_TRUE(r["error"].is_null());
  // Feeds the positional entry to the reader for this form, so a change of field order on one side
  // only shows up here.
  const RadarCut cut = level2form::cutFrom(r["available"][0]);
  EXPECT_EQ(cut.number, 1);
  EXPECT_TRUE(cut.moments.contains("REF"));
  EXPECT_EQ(decodeVolumeStatus(r["status"]).volumeId, "185");
}

TEST(DecodeWorker, IngestFailuresCarryTheErrorAndKeepTheStore) {
  Worker w;
  w.handle(request(1, "attach", "KABC", everyRef(2)));
  const json mismatch =
      *w.handle(request(2, "ingest", "KABC", ingestPayload(readFixtureBytes(tordChunk(1)), 1)));
  // A refused chunk still gets a full reply: the counts are zero, the lists empty and the volume
  // null, with the reason in error.
  EXPECT_EQ(mismatch["error"], "chunk is for TORD and this store is for KABC");
  EXPECT_EQ(mismatch["touched"], json::array());
  EXPECT_EQ(mismatch["radials"], 0);
  EXPECT_EQ(mismatch["ended"], false);
  EXPECT_TRUE(mismatch["volume"].is_null());
  const json damaged =
      *w.handle(request(3, "ingest", "KABC", ingestPayload(Bytes{1, 2, 3}, nullptr)));
  // rfind with position 0 is a prefix test: the error starts with the exception's type name, and
  // the rest of the text is left open.
  EXPECT_EQ(damaged["error"].get<std::string>().rfind("Level2FormatException: ", 0), 0u);
  EXPECT_EQ(damaged["site"], "KABC");
}

TEST(DecodeWorker, QuietAnswersWithoutAStore) {
  Worker w;
  EXPECT_TRUE(w.handle(request(1, "render", "KXYZ", json::array({json::array({1, "REF"}), 1024})))
                  ->is_null());
  EXPECT_TRUE(
      w.handle(request(2, "probe", "KXYZ", json::array({json::array({1, "REF"}), 41.0, -88.0})))
          ->is_null());
  EXPECT_TRUE(w.handle(request(3, "expire", "KXYZ", 720000))->is_null());
  // Asking about an unknown site must not create a store for it; the three requests above leave
  // the count at zero.
  EXPECT_EQ(w.worker.stores().length(), 0u);
  EXPECT_TRUE(w.handle(request(4, "bogus", "KXYZ"))->is_null());
  EXPECT_TRUE(w.handle(request(5, "clear", "KXYZ"))->is_null());
  // Without an array there is no id to answer to, so no reply is made. An array that is too short
  // throws instead.
  EXPECT_FALSE(w.handle(json("not a request")));
  EXPECT_THROW(w.handle(json::array({6, "render"})), std::invalid_argument);
  // Shutdown gives no reply, only the flag that tells the calling loop to end.
  bool stop = false;
  json shutdown = request(0, "shutdown", "");
  EXPECT_FALSE(w.worker.handle(shutdown, stop));
  EXPECT_TRUE(stop);
}

TEST(DecodeWorker, RendersAndProbesARealSweep) {
  Worker w;
  w.handle(request(1, "attach", "KLOT", everyRef(1)));
  const json ingest = *w.handle(
      request(2, "ingest", "KLOT",
              ingestPayload(readFixtureBytes("nexrad/volumes/KLOT20220317_000842_V06"), nullptr)));
  ASSERT_TRUE(ingest["error"].is_null()) << ingest["error"];
  // The payload is, by position, the key, the size, the encoded declutter settings, a null, the
  // window (null for the whole sweep) and whether beam data is wanted.
  json reply =
      *w.handle(request(3, "render", "KLOT",
                        json::array({json::array({1, "REF"}), 1024, Declutter::defaults().encode(),
                                     nullptr, nullptr, false})));
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["moment"], "REF");
  EXPECT_EQ(reply["site"], "KLOT");
  EXPECT_TRUE(reply["beam"].is_null());
  EXPECT_FALSE(reply["newest"].is_null());
  const SweepRaster r = level2form::rasterFrom(reply);
  // The size of 1024 fixes the pixel count, not the sides: width times height stays near 1024 x
  // 1024 = 1048576 whatever the shape.
  EXPECT_NEAR(double(r.width) * r.height, 1 << 20, 5000);
  EXPECT_NEAR(r.lat, 41.6, 0.1);
  EXPECT_NEAR(r.lon, -88.08, 0.1);
  int echoes = 0;
  for (int i = 0; i < r.height; ++i)
    for (int j = 0; j < r.width; ++j) echoes += r.wordAt(i, j) != 0;
  EXPECT_GT(echoes, 1000);
  EXPECT_EQ(r.wordAt(0, 0), 0u);

  // The probe reads the gate under a point where the raster has an echo.
  for (int i = 0; i < r.height; i += 16)
    for (int j = 0; j < r.width; j += 16) {
      if (!r.wordAt(i, j)) continue;
      // Rows are evenly spaced in Mercator y, not in latitude, so the interpolation is done in y
      // and then inverted. Adding 0.5 aims at the pixel's centre. Columns are linear in longitude
      // and need no such step.
      const double lat = level2geo::latFromMercatorY(
          level2geo::mercatorY(r.north) +
          (level2geo::mercatorY(r.south) - level2geo::mercatorY(r.north)) / r.height * (i + 0.5));
      const double lon = r.west + (r.east - r.west) / r.width * (j + 0.5);
      const json probe =
          *w.handle(request(4, "probe", "KLOT", json::array({json::array({1, "REF"}), lat, lon})));
      ASSERT_TRUE(probe.is_object());
      EXPECT_EQ(probe["unit"], "dBZ");
      // With scale 2 and offset 66 the lowest code holding a value is 2, which is (2 - 66) / 2 =
      // -32 dBZ.
      EXPECT_GE(probe["value"].get<double>(), -32);
      EXPECT_NEAR(probe["lat"].get<double>(), lat, 0.05);
      EXPECT_FALSE(probe["at"].is_null());
      // One echo is enough; the failure below is reached only when the coarse search finds none.
      return;
    }
  FAIL() << "no echo to probe";
}

// One radial placing the radar at NaN, one at infinity, then a sound one: the
// two are dropped, the sweep is drawn from the third, and a window box that is
// not finite is refused without harming the worker.
TEST(DecodeWorker, DamagedRadarPositionsAndBoxes) {
  Worker w;
  w.handle(request(1, "attach", "KTST", everyRef(1)));
  auto radial = [](float azimuth, float latitude, float longitude) {
    Radial31 r;
    r.azimuth = azimuth;
    r.latitude = latitude;
    r.longitude = longitude;
    r.blocks = {{"REF", 400}};
    return message31Frame(r);
  };
  Bytes frames = radial(10, std::numeric_limits<float>::quiet_NaN(), -88.08f);
  appendBytes(frames, radial(10.5f, 41.6f, std::numeric_limits<float>::infinity()));
  appendBytes(frames, radial(11, 41.6f, -88.08f));
  const json ingest = *w.handle(
      request(2, "ingest", "KTST", ingestPayload(buildChunk({{frames}}, volumeHeaderBytes()), 1)));
  ASSERT_TRUE(ingest["error"].is_null()) << ingest["error"];
  EXPECT_EQ(ingest["radials"], 1);
  EXPECT_EQ(ingest["touched"], json::array({json::array({1, "REF"})}));

  auto render = [&](json window) {
    return *w.handle(request(
        3, "render", "KTST",
        json::array({json::array({1, "REF"}), 512, nullptr, nullptr, std::move(window), false})));
  };
  // These values stay in memory as json numbers. Dumped to text they would turn into null, which
  // means no window at all.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(render(json::array({nan, 41, -89, -87})), std::invalid_argument);
  EXPECT_THROW(render(json::array({42, 41, -89, std::numeric_limits<double>::infinity()})),
               std::invalid_argument);
  // Finite but absurd windows draw nothing rather than read out of bounds.
  for (const json& odd : {json::array({1e300, -1e300, -1e308, 1e308}),
                          json::array({41.6000001, 41.6, -88.08, -88.0799999})})
    EXPECT_TRUE(render(odd).is_object()) << odd;

  // Drawing the whole sweep after the refused boxes also shows that the store survived them.
  json drawn = render(nullptr);
  const SweepRaster r = level2form::rasterFrom(drawn);
  EXPECT_NEAR(r.lat, 41.6, 1e-4);
  int echoes = 0;
  for (int i = 0; i < r.height; ++i)
    for (int j = 0; j < r.width; ++j) echoes += r.wordAt(i, j) != 0;
  EXPECT_GT(echoes, 0);
}

TEST(DecodeWorkerThread, RepliesByIdAndAnswersFailures) {
  auto inbox = std::make_shared<Level2Port>();
  auto replies = std::make_shared<Level2Port>();
  std::thread t = startLevel2Worker("level2-decode-1", inbox, replies);
  inbox->post(request(1, "attach", "TORD", everyRef(16)));
  for (int n = 1; n <= 4; ++n)
    inbox->post(request(1 + n, "ingest", "TORD", ingestPayload(readFixtureBytes(tordChunk(n)), n)));
  // Unlike a direct call to the handler, where an exception reaches the caller, the thread has to
  // turn it into a reply so that the requester is not left waiting.
  inbox->post(request(6, "render", "TORD", "not a payload"));  // fails inside the worker
  inbox->post(request(7, "nothing-known", "TORD"));
  inbox->post(request(0, "shutdown", ""));
  std::vector<json> got;
  while (got.size() < 7) got.push_back(*replies->take());
  t.join();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[std::size_t(i)][0], i + 1);
  EXPECT_TRUE(got[4][1]["error"].is_null());
  // A success is [id, reply]; a failure has a third element with the error text.
  EXPECT_EQ(got[5].size(), 3u);
  EXPECT_TRUE(got[5][2].is_string());
  EXPECT_TRUE(got[6][1].is_null());
  EXPECT_TRUE(inbox->closed());
}

}  // namespace
