/*
 * Connects a Paho MQTT client to a test broker and builds the JSON payloads and topics for it.
 * Each client call waits for its token, so connecting, publishing and disconnecting block the
 * test.
 */
#include "support/test_publisher.h"

#include "core/mqtt_client_id.h"

OvTestPublisher::OvTestPublisher(const OvTestBroker& broker)
    : _client(broker.url().toStdString(), ovMqttClientId("test-pub-").toStdString()) {
  mqtt::connect_options options;
  options.set_mqtt_version(4);
  _client.connect(options)->wait();
}

OvTestPublisher::~OvTestPublisher() { _client.disconnect()->wait(); }

void OvTestPublisher::publish(const QString& topic, const QByteArray& payload) {
  // QoS 0 and not retained: only clients already subscribed get the message.
  _client.publish(topic.toStdString(), payload.constData(), size_t(payload.size()), 0, false)
      ->wait();
}

QByteArray flashAt(OvInstant time, double lat, double lon, const char* extra) {
  // Coordinates have four decimals (35.2 becomes 35.2000); extra goes in verbatim, so it brings
  // its own leading comma.
  return QStringLiteral(R"({"t":"%1","lat":%2,"lon":%3%4})")
      .arg(ovIso8601Utc(time))
      .arg(lat, 0, 'f', 4)
      .arg(lon, 0, 'f', 4)
      .arg(QString::fromLatin1(extra))
      .toUtf8();
}

QByteArray flashBatch(const QList<QByteArray>& flashes) {
  QByteArray out = R"({"flashes":[)";
  for (qsizetype i = 0; i < flashes.size(); ++i) out += (i ? "," : "") + flashes[i];
  return out + "]}";
}

QString topicUnder(const QString& filter, const char* leaf) {
  return filter.chopped(1) + QString::fromLatin1(leaf);
}
