#include "core/enum_table.h"

#include <gtest/gtest.h>

#include <array>

#include "core/enum_label.h"

namespace {
enum class Shade { light, dark, dusk };
inline constexpr std::array<OvEnumEntry<Shade>, 3> kShades{{
    {Shade::light, "light", "Light"},
    {Shade::dark, "dark", "Dark \u2013 night"},
    {Shade::dusk, "dusk", "Dusk"},
}};
constexpr const auto& ovEnumTable(Shade) { return kShades; }

enum class Step { first, second };
inline constexpr std::array<OvEnumName<Step>, 2> kSteps{{{Step::second, "second"},
                                                         {Step::first, "first"}}};
constexpr const auto& ovEnumTable(Step) { return kSteps; }
}  // namespace

TEST(EnumTable, NamesLabelsAndLookupComeFromOneTable) {
  static_assert(name(Shade::dark) == "dark");
  static_assert(byName<Shade>("dusk") == Shade::dusk);
  static_assert(ovEnumTableInOrder(kShades));
  static_assert(!ovEnumTableInOrder(kSteps));
  EXPECT_EQ(label(Shade::dark), QString::fromUtf8("Dark \u2013 night"));
  for (const auto& entry : kShades) EXPECT_EQ(byName<Shade>(name(entry.value)), entry.value);
  for (const char* text : {"Dark", "", "dark ", "lights"})
    EXPECT_EQ(byName<Shade>(text), std::nullopt) << text;
}
