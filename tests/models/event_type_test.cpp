/*
 * Checks that event slugs convert to enum values and back, and that near misses yield no value.
 */
#include "models/event_type.h"

#include <gtest/gtest.h>

#include <set>

TEST(EventType, SlugsRoundTripAndTheOddOnesStandAsNamed) {
  std::set<std::string_view> slugs;
  for (const auto& i : kOvEventTypes) {
    EXPECT_EQ(ovEventTypeFromSlug(i.slug), i.value);
    EXPECT_EQ(ovEventTypeFromSlug(slug(i.value)), i.value);
    slugs.insert(i.slug);
  }
  // Fewer than 24 would mean two kinds share a slug.
  EXPECT_EQ(slugs.size(), 24u);
  EXPECT_EQ(label(OvEventType::flood), "Flooding");
  EXPECT_EQ(slug(OvEventType::blizzard), "blizzard_conditions");
  EXPECT_EQ(label(OvEventType::other), "Something else");
  EXPECT_EQ(int(OvEventType::other), 23);
}

TEST(EventType, FromSlugIsExact) {
  // Nothing is trimmed, case-folded or completed: "blizzard" fails because the slug is
  // "blizzard_conditions".
  for (const char* text : {"blizzard", "Tornado", " tornado", "", "wind-damage"})
    EXPECT_FALSE(ovEventTypeFromSlug(QString::fromUtf8(text))) << text;
}
