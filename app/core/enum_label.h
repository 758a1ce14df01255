#pragma once
// The label of a tabled enumeration (core/enum_table.h) as display text.

#include <QString>
#include <string_view>

#include "core/enum_table.h"

template <OvTabledEnum E>
  requires requires(E e) { ovEnumEntry(e).label; }
QString label(E value) {
  const std::string_view text = ovEnumEntry(value).label;
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
