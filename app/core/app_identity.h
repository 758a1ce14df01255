#pragma once
// How the app names itself to the services it asks (the tile servers read it as the user
// agent).

inline constexpr char kOvAppIdentifier[] = "app.orvanta.desktop";
