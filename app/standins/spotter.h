/*
 * Wraps a widget in a host without margins and keeps the session pointer beside it.
 */
#pragma once
// Stand-in: the spotter notice host.

#include <QVBoxLayout>
#include <QWidget>

#include "data/spotter_session.h"

class SpotterNoticeHost : public QWidget {
  Q_OBJECT
 public:
  SpotterNoticeHost(OvSpotterSession* session, QWidget* child, QWidget* parent = nullptr)
      : QWidget(parent), session(session) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the child, so the host deletes it.
    l->addWidget(child);
  }
  OvSpotterSession* session;
};
