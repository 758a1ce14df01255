#pragma once
// Names (and labels) of an enumeration from one constexpr table of its values.
//
// An enumeration takes part by declaring, beside itself, a function that ADL finds:
//
//   inline constexpr std::array<OvEnumEntry<Shade>, 2> kShades{{
//       {Shade::light, "light", "Light"},
//       {Shade::dark, "dark", "Dark"},
//   }};
//   constexpr const auto& ovEnumTable(Shade) { return kShades; }
//
// The entries follow the enumeration's order (entry i holds value i), so a value finds its
// entry by index. A richer entry type works too, as long as it has `value`, `name` and
// `label` (or only `value` and `name`). Qt-free: labels as QString come from
// core/enum_label.h.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

template <typename E>
struct OvEnumEntry {
  E value;
  std::string_view name;
  std::string_view label;
};

// For an enumeration that is named (stored, logged) but never shown.
template <typename E>
struct OvEnumName {
  E value;
  std::string_view name;
};

template <typename E>
concept OvTabledEnum = std::is_enum_v<E> && requires(E e) {
  ovEnumTable(e);
  ovEnumTable(e)[0].name;
};

// True when entry i of the table holds value i: checked once beside each table.
template <typename Table>
constexpr bool ovEnumTableInOrder(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (static_cast<std::size_t>(table[i].value) != i) return false;
  return true;
}

template <OvTabledEnum E>
constexpr const auto& ovEnumEntry(E value) {
  return ovEnumTable(value)[static_cast<std::size_t>(value)];
}

template <OvTabledEnum E>
constexpr std::string_view name(E value) {
  return ovEnumEntry(value).name;
}

// The value whose name is `text`, or none for any other text.
template <OvTabledEnum E>
constexpr std::optional<E> byName(std::string_view text) {
  for (const auto& entry : ovEnumTable(E{}))
    if (entry.name == text) return entry.value;
  return std::nullopt;
}
