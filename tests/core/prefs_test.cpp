/*
 * Holds the in-memory and the ini-file store to the same contract, then tests what is special to
 * each. Values go in through typed setters and come back only through a getter that fits; anything
 * else, damaged text included, reads as none. The later tests follow failed writes: the store
 * remembers that its last write failed, tells listeners when that changes, and carries the missed
 * values into the file with the next write that succeeds.
 */
#include "core/prefs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace {
struct Store {
  const char* name;
  std::function<std::unique_ptr<OvPrefs>(const QString& dir)> make;
};

class PrefsStores : public ::testing::TestWithParam<Store> {
 protected:
  QTemporaryDir dir;
  // Has to stay below dir: members are initialised in order and make needs the folder's path. They
  // are destroyed in reverse, so the store is gone before its folder is deleted.
  std::unique_ptr<OvPrefs> prefs = GetParam().make(dir.path());
};
}  // namespace

TEST_P(PrefsStores, TypedValuesRoundTripAndOtherTypesReadAsNone) {
  OvPrefs& p = *prefs;
  EXPECT_FALSE(p.contains("ov.map.lat"));
  EXPECT_EQ(p.getDouble("ov.map.lat"), std::nullopt);

  // Quotes, commas, equals signs and brackets have a meaning in ini files or lists, and the other
  // characters are outside ASCII; all must come back unchanged.
  ASSERT_TRUE(p.setString("ov.push.device_id", "Zürich, \"quoted\" ⛈ = [x]"));
  ASSERT_TRUE(p.setBool("ov.push.anonymous", true));
  ASSERT_TRUE(p.setInt("ov.count", -42));
  ASSERT_TRUE(p.setDouble("ov.map.lat", 35.0));
  ASSERT_TRUE(p.setDouble("ov.map.lon", -97.5125));
  // An entry with a comma and an empty last entry would be lost or split if the list were simply
  // joined with commas.
  ASSERT_TRUE(p.setStringList("ov.map.layers", {"radar", "a, b", ""}));
  ASSERT_TRUE(p.setStringList("ov.map.alertTypesOff", {}));
  ASSERT_TRUE(p.setString("ov.settings.v1", "{\"units\":\"us\"}"));

  EXPECT_EQ(p.getString("ov.push.device_id"), "Zürich, \"quoted\" ⛈ = [x]");
  EXPECT_EQ(p.getBool("ov.push.anonymous"), true);
  EXPECT_EQ(p.getInt("ov.count"), -42);
  // A whole number also reads as a double, but not the other way round: see getInt on 35.0 below.
  EXPECT_EQ(p.getDouble("ov.count"), -42.0);
  EXPECT_EQ(p.getDouble("ov.map.lat"), 35.0);
  EXPECT_EQ(p.getDouble("ov.map.lon"), -97.5125);
  EXPECT_EQ(p.getStringList("ov.map.layers"), QStringList({"radar", "a, b", ""}));
  EXPECT_EQ(p.getStringList("ov.map.alertTypesOff"), QStringList());
  EXPECT_EQ(p.getString("ov.settings.v1"), "{\"units\":\"us\"}");

  // A getter of another type reads none.
  EXPECT_EQ(p.getString("ov.count"), std::nullopt);
  EXPECT_EQ(p.getInt("ov.map.lat"), std::nullopt);  // 35.0 was stored as a real
  EXPECT_EQ(p.getBool("ov.push.device_id"), std::nullopt);
  EXPECT_EQ(p.getStringList("ov.push.device_id"), std::nullopt);
  EXPECT_EQ(p.getDouble("ov.push.anonymous"), std::nullopt);

  // NaN is refused before anything is stored, so the key does not appear.
  EXPECT_FALSE(p.setDouble("ov.map.zoom", NAN));
  EXPECT_FALSE(p.contains("ov.map.zoom"));

  // Writers rewrite the whole value, of any type.
  ASSERT_TRUE(p.setString("ov.count", "many"));
  EXPECT_EQ(p.getString("ov.count"), "many");
  EXPECT_EQ(p.getInt("ov.count"), std::nullopt);
  ASSERT_TRUE(p.remove("ov.count"));
  EXPECT_FALSE(p.contains("ov.count"));
  // Eight keys were written and ov.count was removed; the refused ov.map.zoom adds none.
  EXPECT_EQ(p.keys().size(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Both, PrefsStores,
    ::testing::Values(Store{"memory",
                            [](const QString&) -> std::unique_ptr<OvPrefs> {
                              return std::make_unique<OvMemoryPrefs>();
                            }},
                      Store{"ini",
                            [](const QString& dir) -> std::unique_ptr<OvPrefs> {
                              return std::make_unique<OvIniPrefs>(dir + "/orvanta.ini");
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OvPrefs, DamagedStoredValuesReadAsNone) {
  OvMemoryPrefs p;
  // Some of these are broken JSON, but [1,2] is well-formed and still reads as none because its
  // entries are not texts. A list with one bad entry is refused whole, not shortened.
  for (const char* raw :
       {"", "{", "[\"a\",", "tru", "\"open", "[1,2]", "[\"a\",null]", "1e400", "nan"}) {
    p.setRaw("ov.k", raw);
    EXPECT_EQ(p.getString("ov.k"), std::nullopt) << raw;
    EXPECT_EQ(p.getBool("ov.k"), std::nullopt) << raw;
    EXPECT_EQ(p.getInt("ov.k"), std::nullopt) << raw;
    EXPECT_EQ(p.getDouble("ov.k"), std::nullopt) << raw;
    // Only the invalid value QSettings gives for an empty list reads as an empty list.
    EXPECT_EQ(p.getStringList("ov.k"), *raw ? std::nullopt : std::optional(QStringList())) << raw;
  }
  // Twenty nines do not fit into 64 bits, so there is no int, while the nearest double is 1e20.
  p.setRaw("ov.k", "99999999999999999999");
  EXPECT_EQ(p.getInt("ov.k"), std::nullopt);
  EXPECT_EQ(p.getDouble("ov.k"), 1e20);
  p.setFailWrites(true);
  EXPECT_FALSE(p.setBool("ov.k", true));
}

TEST(OvIniPrefs, KeepsValuesInTheFileAndSurvivesADamagedFile) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/orvanta.ini";
  {
    // The block ends the store before QSettings opens the same file, and so it goes with each
    // block below.
    OvIniPrefs p(path);
    ASSERT_TRUE(p.setStringList("ov.map.layers", {"radar"}));
    ASSERT_TRUE(p.setDouble("ov.map.zoom", 7.5));
  }
  {
    QSettings raw(path, QSettings::IniFormat);
    // The number lies in the file as plain text, without any type mark.
    EXPECT_EQ(raw.value("ov.map.zoom").toString(), "7.5");
    // Values QSettings itself wrote: an empty list (invalid on reading) and a plain list.
    raw.setValue("ov.map.alertTypesOff", QStringList());
    raw.setValue("ov.hand", QStringList({"a", "b"}));
    raw.setValue("ov.bytes", QByteArray("\x01\x02"));
    // Puts the values into the file before the next store opens it.
    raw.sync();
  }
  {
    OvIniPrefs p(path);
    EXPECT_EQ(p.getStringList("ov.map.layers"), QStringList({"radar"}));
    EXPECT_EQ(p.getDouble("ov.map.zoom"), 7.5);
    EXPECT_EQ(p.getStringList("ov.map.alertTypesOff"), QStringList());
    EXPECT_EQ(p.getStringList("ov.hand"), QStringList({"a", "b"}));
    // Bytes are a type the store does not write itself, so neither getter takes them.
    EXPECT_EQ(p.getString("ov.bytes"), std::nullopt);
    EXPECT_EQ(p.getStringList("ov.bytes"), std::nullopt);
  }
  const QString damaged = dir.path() + "/damaged.ini";
  {
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xff\xfe[General\nov.a=@Variant(\\0\\0\nov.b=\"unterminated\n\0\0\0=\n[[x]]\n");
  }
  OvIniPrefs p(damaged);
  EXPECT_EQ(p.getString("ov.a"), std::nullopt);
  EXPECT_EQ(p.getDouble("ov.b"), std::nullopt);
  // Which keys survive the damage is left open; whichever do must not yield a text.
  for (const QString& key : p.keys()) EXPECT_EQ(p.getString(key), std::nullopt);
}

TEST(OvIniPrefs, DefaultFileIsInTheConfigFolder) {
  OvIniPrefs p;
  EXPECT_TRUE(p.path().endsWith("/orvanta/orvanta.ini")) << p.path().toStdString();
  EXPECT_TRUE(p.path().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
  OvMemoryPrefs memory;
  OvPrefs::setInstance(&memory);
  EXPECT_EQ(&OvPrefs::instance(), &memory);
  // The instance is held by address, so it has to be reset before the local store goes out of
  // scope.
  OvPrefs::setInstance(nullptr);
  EXPECT_NE(&OvPrefs::instance(), &memory);
}

TEST(OvPrefs, TheLastWriteFailedUntilAWriteHolds) {
  struct Case {
    const char* name;
    std::function<bool(OvPrefs&)> write;
  };
  const Case cases[] = {
      {"setString", [](OvPrefs& p) { return p.setString("ov.a", "x"); }},
      {"setStringList", [](OvPrefs& p) { return p.setStringList("ov.a", {"x"}); }},
      {"remove", [](OvPrefs& p) { return p.remove("ov.a"); }},
  };
  // Each kind of write goes through the same steps on a fresh store.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvMemoryPrefs p;
    int changes = 0;
    QObject listener;
    p.writeState().addListener(&listener, [&] { ++changes; });
    p.setFailWrites(true);
    // A value the store cannot hold is the caller's fault, not the store's.
    EXPECT_FALSE(p.setDouble("ov.z", NAN));
    EXPECT_FALSE(p.lastWriteFailed());
    EXPECT_FALSE(c.write(p));
    EXPECT_TRUE(p.lastWriteFailed());
    // Listeners hear changes of the state, not each write: the first failure makes 1, the repeated
    // one adds nothing, and the later success makes 2.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(c.write(p));
    EXPECT_EQ(changes, 1);  // still failed: no change to tell
    p.setFailWrites(false);
    // Another key and another type clear the flag as well, since it belongs to the store and not
    // to a key.
    EXPECT_TRUE(p.setBool("ov.b", true));
    EXPECT_FALSE(p.lastWriteFailed());
    EXPECT_EQ(changes, 2);
  }
}

// The settings folder taken away while the program runs (here: a plain file in its place),
// then given back: the writes made meanwhile reach the file with the next one that holds.
TEST(OvIniPrefs, AWriteAfterFailuresCarriesTheirValuesIntoTheFile) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("orvanta");
  const QString path = folder + "/orvanta.ini";
  // A plain file under the folder's name stops the folder from being created. Unlike removed
  // permissions, this also works when the tests run as root.
  const auto blockFolder = [&] {
    QFile plain(folder);
    return plain.open(QIODevice::WriteOnly) && plain.write("not a folder") > 0;
  };
  ASSERT_TRUE(blockFolder());
  OvIniPrefs p(path);
  EXPECT_FALSE(p.setString("ov.early", "one"));
  EXPECT_TRUE(p.lastWriteFailed());
  EXPECT_EQ(p.getString("ov.early"), "one");  // the program goes on with what it was given

  // The plain file has to go first, as mkpath cannot make a folder over it.
  ASSERT_TRUE(QFile::remove(folder));
  ASSERT_TRUE(QDir().mkpath(folder));
  // Writes only ov.later, but the earlier failed ov.early must go along with it.
  EXPECT_TRUE(p.setString("ov.later", "two"));
  EXPECT_FALSE(p.lastWriteFailed());
  {
    OvIniPrefs reader(path);
    EXPECT_EQ(reader.getString("ov.early"), "one");
    EXPECT_EQ(reader.getString("ov.later"), "two");
  }

  // Once more with a file already there: a failed remove is carried too.
  ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
  ASSERT_TRUE(blockFolder());
  EXPECT_FALSE(p.remove("ov.early"));
  EXPECT_FALSE(p.setStringList("ov.list", {"a"}));
  // The failed remove already holds for this store, although the file set aside still has the key.
  EXPECT_EQ(p.getString("ov.early"), std::nullopt);
  EXPECT_TRUE(p.lastWriteFailed());
  ASSERT_TRUE(QFile::remove(folder));
  // Works only after the plain file is gone, because a rename does not replace an existing target.
  ASSERT_TRUE(QDir().rename(folder + ".away", folder));
  EXPECT_TRUE(p.setBool("ov.last", true));
  EXPECT_FALSE(p.lastWriteFailed());
  OvIniPrefs reader(path);
  // The returned file still had this key, so the pending remove was applied to it. ov.later, which
  // nobody touched meanwhile, must survive that same write.
  EXPECT_FALSE(reader.contains("ov.early"));
  EXPECT_EQ(reader.getString("ov.later"), "two");
  EXPECT_EQ(reader.getStringList("ov.list"), QStringList{"a"});
  EXPECT_EQ(reader.getBool("ov.last"), true);
}
