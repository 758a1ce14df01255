/*
 * Feeds fixed JSON and strings to the readers for chunk notices, listings, the site directory and
 * the radar catalogue, and checks what they keep, correct or drop. Nothing here uses the network,
 * and times are passed in as values, so results do not depend on the wall clock. Most inputs mix
 * good entries with broken ones, so a count of results also checks what was refused. In the
 * directory test one Level2Sites object takes several directories in turn, and each step builds on
 * the state the previous one left.
 */
#include <gtest/gtest.h>

#include "data/level2/notice.h"
#include "data/level2/sites.h"
#include "data/radar_catalog.h"

using namespace std::chrono;
using nlohmann::json;

namespace {

// Builds the expected instants from plain calendar numbers, independently of the parsers under
// test.
OvInstant utc(int y, int mo, int d, int h, int mi, int s) {
  return OvInstant(sys_days(year(y) / mo / d) + hours(h) + minutes(mi) + seconds(s));
}

// A valid notice that tests copy and spoil one field at a time. Site and type are in lower case on
// purpose, since the parser has to accept both and normalise them.
json notice() {
  return json{{"site", "ktlx"},
              {"url", "https://edge.test/nexrad/KTLX/123-x"},
              {"chunk", "20240521-203012-004-I"},
              {"type", "i"},
              {"bytes", 900},
              {"volume", 123}};
}

}  // namespace

TEST(Level2Notice, ReadsTheExampleNotice) {
  const auto n = Level2Notice::tryParse(notice());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->site, "KTLX");
  EXPECT_EQ(n->volume, 123);
  // The chunk name splits into date, time, number and kind: 20240521-203012-004-I gives 20:30:12
  // on 21 May 2024, chunk 4, intermediate.
  EXPECT_EQ(n->chunk, 4);
  EXPECT_EQ(n->kind, ChunkKind::intermediate);
  EXPECT_EQ(n->bytes, 900);
  EXPECT_EQ(n->stamp, utc(2024, 5, 21, 20, 30, 12));
  // A notice carries no cache time; that field is filled from the mtime of a listing entry.
  EXPECT_FALSE(n->cachedAt);
  EXPECT_EQ(n->text(), "KTLX v123 #4I");
}

// Two sorts of fault are told apart. A volume or size of the wrong type becomes 0 and the notice
// is still accepted, while a bad chunk name, site, address or type rejects the whole notice.
TEST(Level2Notice, FieldVariants) {
  struct Case {
    const char* key;
    json value;
    bool accepted;
    // The expected numbers count only for accepted notices. Volume takes a digit string but not
    // the float 123.0, whereas bytes takes a float and cuts 900.7 to 900 but turns the string
    // "900" into 0.
    int volume;
    qint64 bytes;
  } cases[] = {
      {"volume", "123", true, 123, 900},
      {"volume", 123.0, true, 0, 900},
      {"bytes", "900", true, 123, 0},
      {"bytes", 900.7, true, 123, 900},
      {"chunk", "20240521-2030-004-I", false, 0, 0},
      {"chunk", "20240521-203012-004", false, 0, 0},
      {"site", "TLX", false, 0, 0},
      {"site", "KTLXX", false, 0, 0},
      {"url", "ftp://edge.test/x", false, 0, 0},
      {"type", "X", false, 0, 0},
  };
  for (const auto& c : cases) {
    json j = notice();
    j[c.key] = c.value;
    const auto n = Level2Notice::tryParse(j);
    ASSERT_EQ(bool(n), c.accepted) << c.key << " " << c.value.dump();
    if (!n) continue;
    EXPECT_EQ(n->volume, c.volume) << c.key;
    EXPECT_EQ(n->bytes, c.bytes) << c.key;
  }
  EXPECT_FALSE(Level2Notice::tryParse(json::array()));
}

TEST(Level2Notice, ChunkStampCarriesOver) {
  // Out-of-range parts roll over instead of failing. 31 February 2024 is two days past the 29th,
  // so 2 March; below, month 13 becomes January 2025 and second 60 moves 20:30 to 20:31:00.
  EXPECT_EQ(Level2Notice::parseChunkStamp("20240231-203012-001-S"), utc(2024, 3, 2, 20, 30, 12));
  EXPECT_EQ(Level2Notice::parseChunkStamp("20241321-203060-001-S"), utc(2025, 1, 21, 20, 31, 0));
  // Only text that cannot be read as numbers, or a name without its time part, gives no stamp.
  EXPECT_FALSE(Level2Notice::parseChunkStamp("2024052a-203012-001-S"));
  EXPECT_FALSE(Level2Notice::parseChunkStamp("20240521"));
}

TEST(Level2Notice, ListingEntriesAndOrder) {
  // Seven entries, of which four survive: the name without a volume number, the directory and the
  // unknown kind X are dropped. The three mtime values use the three date forms that HTTP allows.
  const json listing = json::array({
      {{"type", "file"},
       {"name", "124-20240521-203512-001-S"},
       {"size", 5000},
       {"mtime", "Tue, 21 May 2024 20:35:20 GMT"}},
      {{"type", "file"}, {"name", "123-20240521-203012-002-I"}, {"size", "9"}},
      {{"type", "file"},
       {"name", "123-20240521-203012-001-S"},
       {"mtime", "Tuesday, 21-May-24 20:30:20 GMT"}},
      {{"type", "file"}, {"name", "-20240521-203012-003-I"}},
      {{"type", "directory"}, {"name", "123-20240521-203012-004-I"}},
      {{"type", "file"}, {"name", "123-20240521-203012-005-X"}},
      {{"type", "file"},
       {"name", "123-20240521-203012-006-E"},
       {"mtime", "Tue May 21 20:31:00 2024"}},
  });
  const auto list = level2ReadListing(listing, "ktlx", "https://edge.test");
  ASSERT_EQ(list.size(), 4u);
  // The result is ordered by volume and then by chunk number, although volume 124 comes first in
  // the input.
  EXPECT_EQ(list[0].text(), "KTLX v123 #1S");
  EXPECT_EQ(list[1].text(), "KTLX v123 #2I");
  EXPECT_EQ(list[2].text(), "KTLX v123 #6E");
  EXPECT_EQ(list[3].text(), "KTLX v124 #1S");
  EXPECT_EQ(list[3].bytes, 5000);
  // The size of this entry was the string "9", which is not taken as a number and leaves 0.
  EXPECT_EQ(list[1].bytes, 0);
  EXPECT_EQ(list[3].url, "https://edge.test/nexrad/KTLX/124-20240521-203512-001-S");
  EXPECT_EQ(list[3].cachedAt, utc(2024, 5, 21, 20, 35, 20));
  EXPECT_EQ(list[0].cachedAt, utc(2024, 5, 21, 20, 30, 20));
  EXPECT_EQ(list[2].cachedAt, utc(2024, 5, 21, 20, 31, 0));
}

TEST(Level2Notice, TopicsAddressesAndChoices) {
  // In MQTT the plus sign matches exactly one topic level, so one subscription covers the chunks
  // of one site.
  EXPECT_EQ(level2TopicFor("ktlx"), "orvanta/nexrad/v1/chunk/KTLX/+");
  EXPECT_EQ(level2ListingUrl("ktlx", "https://e.test"), "https://e.test/nexrad/KTLX/");
  EXPECT_EQ(level2ChunkUrl("ktlx", "1-a", "https://e.test"), "https://e.test/nexrad/KTLX/1-a");
  EXPECT_TRUE(level2SiteIdOk("KTLX"));
  // Three letters are enough here, although a notice for TLX is rejected: this check also serves
  // short ids.
  EXPECT_TRUE(level2SiteIdOk("tlx"));
  // Slash, plus and hash have a meaning in addresses or MQTT topics, so an id containing them
  // could point to something other than one site. Letters outside ASCII are refused as well.
  for (const char* bad : {"KT", "KTLXX", "KT/X", "K+LX", "KT#X", "ÄTLX"})
    EXPECT_FALSE(level2SiteIdOk(QString::fromUtf8(bad))) << bad;
  ASSERT_EQ(level2Products().size(), 5u);
  EXPECT_EQ(level2Products()[1].measure(), RadarMeasure::velocity);
  EXPECT_EQ(level2Products()[0].withCut(3).key(), "REF@3");
  EXPECT_EQ(Level2Availability{false}.block(), Level2Block::signedOut);
}

TEST(Level2Sites, BeforeAnyDirectory) {
  // Without a directory nothing can be ruled out, so sending() and carries() say yes to unknown
  // sites, while lastChunk() has no time to give.
  Level2Sites sites(nullptr, "https://edge.test");
  EXPECT_TRUE(sites.sending("KXYZ"));
  EXPECT_TRUE(sites.carries("anything"));
  EXPECT_FALSE(sites.lastChunk("KTLX"));
  // A three-letter id is completed by a rule while no directory is known: ABC gets a P in front,
  // TLX and XYZ a K. Ids of two or five letters give nothing.
  EXPECT_EQ(sites.icaoFor("TLX"), "KTLX");
  EXPECT_EQ(sites.icaoFor("ABC"), "PABC");
  EXPECT_EQ(sites.icaoFor("XYZ"), "KXYZ");
  EXPECT_FALSE(sites.icaoFor("AB"));
  EXPECT_FALSE(sites.icaoFor("ABCDE"));
  const RadarSite ktlx{"KTLX", "Twin Lakes", 35, -97, "NEXRAD", "OK"};
  EXPECT_EQ(siteFreshness(ktlx, sites, utc(2024, 5, 21, 20, 30, 0)).text,
            "Feed status not available");
}

TEST(Level2Sites, DirectorySendingAndFreshness) {
  Level2Sites sites(nullptr, "https://edge.test");
  const json dir = json::array({
      {{"type", "directory"}, {"name", "KTLX"}, {"mtime", "Tue, 21 May 2024 20:30:00 GMT"}},
      {{"type", "directory"}, {"name", "kfdr"}, {"mtime", " Tue, 21 May 2024 20:20:01 GMT "}},
      {{"type", "directory"}, {"name", "KINX"}, {"mtime", "Tue, 21 May 2024 20:20:00 GMT"}},
      {{"type", "directory"}, {"name", "KVNX"}, {"mtime", "Tue, 21 May 2024 20:18:00 GMT"}},
      {{"type", "directory"}, {"name", "KAMA"}, {"mtime", "Tue, 21 May 2024 20:17:59 GMT"}},
      {{"type", "directory"}, {"name", "KLZK"}, {"mtime", "Tuesday, 21-May-24 20:30:00 GMT"}},
      {{"type", "directory"}, {"name", "KSRX"}, {"mtime", "Tue, 21 May 2024 20:30:00 UTC"}},
      {{"type", "file"}, {"name", "KICT"}},
      {{"type", "directory"}, {"name", "ABCDE"}},
  });
  // The time passed in is in 2026, long after the entries. Sites still count as sending, so their
  // lag is measured against the newest time in the directory, 20:30:00, and not against this
  // clock.
  EXPECT_TRUE(sites.absorb(dir, utc(2026, 1, 1, 0, 0, 0)));
  EXPECT_EQ(sites.icaoFor("tlx"), "KTLX");
  // XTLX is accepted although the directory lists only KTLX, so the first letter does not decide.
  // KICT below is refused because its entry is a file.
  EXPECT_TRUE(sites.carries("XTLX"));
  EXPECT_FALSE(sites.carries("KICT"));
  EXPECT_TRUE(sites.sending("KFDR"));   // 599 s behind
  EXPECT_FALSE(sites.sending("KINX"));  // 600 s behind
  EXPECT_FALSE(sites.sending("KICT"));
  // Its mtime has the long weekday form, which the chunk listing reads but the directory does not.
  // A site without a readable time is given the benefit of the doubt.
  EXPECT_TRUE(sites.sending("KLZK"));  // no readable time
  EXPECT_FALSE(sites.lastChunk("KSRX"));

  const OvInstant now = utc(2024, 5, 21, 20, 35, 0);
  auto fresh = [&](const char* id, const char* network = "NEXRAD") {
    return siteFreshness(RadarSite{id, "", 0, 0, network, ""}, sites, now);
  };
  // Feeding has a wider limit than sending(): up to 720 s behind the newest site counts, so a site
  // can be feeding here while sending() is false for it.
  EXPECT_EQ(fresh("KVNX").state, SiteFeedState::feeding);  // 720 s behind
  // The age in the text is measured from now, unlike the state: 20:35 minus 20:18 is 17 minutes.
  EXPECT_EQ(fresh("KVNX").text, "Feeding, last chunk 17 min ago");
  EXPECT_EQ(fresh("KAMA").state, SiteFeedState::lagging);  // 721 s behind
  EXPECT_EQ(fresh("KAMA").text, "Last chunk 17 min ago");
  EXPECT_EQ(fresh("KLZK").text, "On the feed");
  EXPECT_EQ(fresh("KICT").state, SiteFeedState::silent);
  // The network is looked at as well as the id, so a terminal radar gets its own explanation
  // instead of being called silent.
  EXPECT_EQ(fresh("TICT", "TWDR").text, "Terminal radar: no Level II feed");
  EXPECT_EQ(fresh("X", "OTHER").text, "Not carried on the Level II feed");

  // Nothing usable: state kept.
  EXPECT_FALSE(sites.absorb(json::array({{{"type", "directory"}, {"name", "AB"}}}), now));
  EXPECT_TRUE(sites.carries("KTLX"));
  // A new fresh site alone changes nothing; a sending site that disappears does.
  json more = dir;
  more.push_back(
      {{"type", "directory"}, {"name", "KDDC"}, {"mtime", "Tue, 21 May 2024 20:29:00 GMT"}});
  EXPECT_FALSE(sites.absorb(more, now));
  // Leaves out both KTLX and kfdr, then puts KTLX back with its old time. The newest time thus
  // stays 20:30:00, and the missing KFDR is the only change that absorb() can report.
  json fewer = json::array();
  for (const auto& e : more)
    if (e["name"] != "KTLX" && e["name"] != "kfdr") fewer.push_back(e);
  fewer.push_back(
      {{"type", "directory"}, {"name", "KTLX"}, {"mtime", "Tue, 21 May 2024 20:30:00 GMT"}});
  EXPECT_TRUE(sites.absorb(fewer, now));
}

TEST(Level2Sites, AgeTexts) {
  struct Case {
    int minutesOld;
    const char* text;
  } cases[] = {{-3, "just now"},          {0, "just now"},           {1, "1 min ago"},
               {89, "89 min ago"},        {90, "about 2 hours ago"}, {149, "about 2 hours ago"},
               {150, "about 3 hours ago"}};
  for (const auto& c : cases)
    EXPECT_EQ(level2AgeText(minutes(c.minutesOld) + seconds(c.minutesOld < 0 ? 0 : 30)), c.text)
        << c.minutesOld;
  const RadarSite tdwr{"TOKC", "", 0, 0, "TWDR", ""};
  // The limit is inclusive: a terminal radar is hidden at 5.9 and shown from 6.
  EXPECT_FALSE(radarSiteShown(tdwr, 5.9));
  EXPECT_TRUE(radarSiteShown(tdwr, 6));
  EXPECT_EQ(radarInstrument(tdwr), "Terminal Doppler weather radar");
}

TEST(RadarCatalog, ScanSecondsAndProducts) {
  const OvInstant now = utc(2024, 5, 21, 0, 7, 0);
  struct Case {
    // A null value means that the field is left out of the document. Anything missing, of the
    // wrong type or outside the range falls back to 300; 3600 is the highest value accepted, and
    // 59.9 is cut to 59.
    json value;
    int seconds;
  } cases[] = {{0, 300}, {3601, 300}, {"300", 300}, {nullptr, 300}, {3600, 3600}, {59.9, 59}};
  for (const auto& c : cases) {
    json root = {{"products", json::array({{{"slug", "N0Q"}, {"label", "Base"}}})}};
    if (!c.value.is_null()) root["scan_seconds"] = c.value;
    const auto cat = RadarCatalog::read(root, {}, false, now);
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->scanSeconds, c.seconds) << c.value.dump();
  }
  const json root = {
      {"products", json::array({
                       {{"slug", "N0Q"},
                        {"label", "Base"},
                        {"lags", json::array({{{"slug", "a"}, {"minutes", 5}},
                                              {{"slug", "b"}, {"minutes", 30}},
                                              {{"slug", "c"}, {"minutes", 10}},
                                              {{"slug", "d"}, {"minutes", 0}},
                                              {{"minutes", 40}}})}},
                       {{"slug", ""}, {"label", "Empty"}},
                       {{"slug", "x"}, {"label", 3}},
                   })},
      {"site_products", json::array({{{"slug", "N0G"}, {"label", "Vel"}, {"network", "NEXRAD"}},
                                     {{"slug", "n0z"}, {"label", "No network"}}})},
      {"scan", 100},
      {"history_scans", 12}};
  EXPECT_TRUE(RadarCatalog::wantsSites(root));
  // No sites are passed, so the site products are left out and only the mosaic product remains.
  // The entries with an empty slug or a numeric label are dropped too.
  const auto onlyMosaic = RadarCatalog::read(root, {}, true, now);
  ASSERT_TRUE(onlyMosaic);
  ASSERT_EQ(onlyMosaic->products.size(), 1u);
  EXPECT_EQ(onlyMosaic->products[0].slug, "n0q");
  EXPECT_EQ(onlyMosaic->products[0].network, "");
  // Of five lags, the one of 0 minutes and the one without a slug are dropped. The rest are
  // ordered from longest to shortest: 30, 10, 5.
  ASSERT_EQ(onlyMosaic->products[0].lags.size(), 3u);
  EXPECT_EQ(onlyMosaic->products[0].lags[0].minutes, 30);
  EXPECT_EQ(onlyMosaic->products[0].lags[2].minutes, 5);
  EXPECT_EQ(onlyMosaic->historyScans, 12);
  EXPECT_EQ(onlyMosaic->liveScan(now), 100);

  const auto sites = RadarCatalog::readSites(json{
      {"sites",
       json::array({
           {{"id", "KTLX"},
            {"name", "Twin Lakes"},
            {"network", "NEXRAD"},
            {"lat", 35.33},
            {"lon", -97.28}},
           {{"id", "KFAR"}, {"name", "Far"}, {"network", "NEXRAD"}, {"lat", 45.0}, {"lon", -97.0}},
           {{"id", "KBAD"}, {"name", "Bad"}, {"network", "NEXRAD"}, {"lat", 91}, {"lon", 0}},
           {{"id", "KNON"}, {"network", "NEXRAD"}, {"lat", 1}, {"lon", 0}},
           {{"id", "TOKC"},
            {"name", "Oklahoma City"},
            {"network", "TWDR"},
            {"lat", 35.28},
            {"lon", -97.51}},
       })}});
  // Latitude 91 is out of range and KNON has no name, so three of the five sites are kept.
  ASSERT_EQ(sites.size(), 3u);
  const auto full = RadarCatalog::read(root, sites, true, now);
  // With sites known the velocity product joins the list after the mosaic; the one without a
  // network stays out.
  ASSERT_EQ(full->products.size(), 2u);
  EXPECT_EQ(full->products[1].measure(), RadarMeasure::velocity);
  EXPECT_EQ(full->products[0].measure(), RadarMeasure::reflectivity);
  // Asks for up to five sites but gets two, because the product belongs to NEXRAD and TOKC is on
  // another network. Distance decides the order, so KTLX precedes KFAR.
  const auto near = full->nearest(full->products[1], 5, 35.0, -97.0);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].id, "KTLX");
  // Slug and site are in lower case in the address. The parts in braces stay as they are for the
  // map to fill in, with v for a site product and s for the mosaic.
  EXPECT_EQ(radarTileUrl(full->products[1], "KTLX", "https://r.test"),
            "https://r.test/n0g/ktlx/{z}/{x}/{y}.png?v={v}");
  EXPECT_EQ(radarTileUrl(full->products[0], {}, "https://r.test"),
            "https://r.test/n0q/{z}/{x}/{y}.png?s={s}");

  json noMosaic = root;
  noMosaic.erase("products");
  // The site products are still in the document, but without any mosaic product the catalogue as a
  // whole is refused.
  EXPECT_FALSE(RadarCatalog::read(noMosaic, {}, true, now));
  EXPECT_FALSE(RadarCatalog::read(json::array(), {}, false, now));
}

TEST(RadarCatalog, ScansAndClock) {
  const auto scans =
      RadarCatalog::readScans(json{{"scans", json::array({{{"stamp", "202405212030"}},
                                                          {{"stamp", "202405212029"}},
                                                          {{"stamp", "202402302030"}},
                                                          {{"stamp", "202405212430"}},
                                                          {{"stamp", "20240521203"}},
                                                          {{"stamp", 202405212031}},
                                                          {{"stamp", "202405212060"}}})}});
  // Scan stamps are strict where chunk stamps roll over: 30 February, hour 24, minute 60, a
  // missing digit and a bare number are all dropped. The two valid ones come back oldest first.
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].stamp, "202405212029");
  EXPECT_EQ(scans[1].time, utc(2024, 5, 21, 20, 30, 0));

  const milliseconds period = seconds(300);
  // Scans of 300 s start at minutes 2, 7, 12 and so on, not at 0 and 5. 00:07:00 therefore opens a
  // new scan, while 00:06:59 still belongs to the one from 00:02:00.
  const auto at7 = radarScan(utc(2024, 5, 21, 0, 7, 0), period);
  EXPECT_EQ(radarScanTime(at7, period), utc(2024, 5, 21, 0, 7, 0));
  const auto before = radarScan(utc(2024, 5, 21, 0, 6, 59), period);
  EXPECT_EQ(radarScanTime(before, period), utc(2024, 5, 21, 0, 2, 0));
  EXPECT_EQ(radarScan(utc(2024, 5, 21, 0, 7, 0)), at7);  // no period: 300 s
  EXPECT_NEAR(radarDistanceKm(35.33, -97.28, 35.33, -97.28), 0, 1e-9);
  // One degree of longitude at the equator, about 6371 km times pi / 180.
  EXPECT_NEAR(radarDistanceKm(0, 0, 0, 1), 111.19, 0.01);
}
