#pragma once
// A plain Paho client on the test's side of an OvTestBroker, publishing flash payloads.

#include <mqtt/async_client.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/instant.h"
#include "support/test_broker.h"

class OvTestPublisher {
 public:
  explicit OvTestPublisher(const OvTestBroker& broker);
  ~OvTestPublisher();
  void publish(const QString& topic, const QByteArray& payload);

 private:
  mqtt::async_client _client;
};

// One flash element: {"t":..,"lat":..,"lon":..} plus `extra` members (",\"energy_j\":1e-14").
QByteArray flashAt(OvInstant time, double lat, double lon, const char* extra = "");
// {"flashes":[...]}
QByteArray flashBatch(const QList<QByteArray>& flashes);
// A topic under a subscribed filter ("a/b/#" -> "a/b/<leaf>").
QString topicUnder(const QString& filter, const char* leaf = "x");
