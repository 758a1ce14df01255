/*
 * Looks up the spotter session for a view and, unlike the template's assertion, throws when no
 * scope provides one.
 */
#include "widgets/scopes.h"

#include <stdexcept>

OvSpotterSession& OvSpotterScope::of(const QWidget* view) {
  OvSpotterSession* session = maybeOf(view);
  if (!session)
    throw std::logic_error(
        "No spotter scope stands above this view. The app's scopes (OvAppScopes) must wrap the "
        "whole app, so that views opened on top of the main screen reach the session too.");
  return *session;
}
