#pragma once
// One event filter of a kind over the whole application's events, made at first use. It is the
// application's child and goes with it; a later application (tests make one after another)
// gets a new one.

#include <QCoreApplication>
#include <QPointer>

template <class Filter>
Filter& ovAppFilter() {
  static QPointer<Filter> filter;
  if (!filter) {
    filter = new Filter;
    QCoreApplication::instance()->installEventFilter(filter);
  }
  return *filter;
}
