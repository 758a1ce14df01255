#pragma once
// Reading records from JSON: strict fields fail the whole read, lenient fields fall back.
//
// A strict field that holds the wrong JSON type throws OvFormatError; the caller wraps the
// whole read in ovReadWhole(), so one bad field refuses the whole answer:
//
//   auto station = ovReadWhole([&] { return OvStation::fromJson(ovParseJson(body)); }, &err);
//
// Missing and null keys are none in both kinds. A value that is not an object has no keys.
// Lenient fields read any other type as none. Numbers: any JSON number reads as a double;
// int readers truncate it (a value beyond 64 bits is a wrong type).

#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/geodesy.h"
#include "core/instant.h"

class OvFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses JSON text; damaged text (or nesting deeper than 512) throws OvFormatError.
nlohmann::json ovParseJson(std::string_view text);
nlohmann::json ovParseJson(const QByteArray& text);

// Strict fields: wrong type throws OvFormatError.
std::optional<long long> ovStrictInt(const nlohmann::json& object, std::string_view key);
std::optional<double> ovStrictDouble(const nlohmann::json& object, std::string_view key);
std::optional<QString> ovStrictString(const nlohmann::json& object, std::string_view key);
std::optional<bool> ovStrictBool(const nlohmann::json& object, std::string_view key);
// A text that is not an ISO-8601 time is none; a value that is not a text throws.
std::optional<OvInstant> ovStrictInstant(const nlohmann::json& object, std::string_view key);
// The array or object under the key, or null when missing or null.
const nlohmann::json* ovStrictList(const nlohmann::json& object, std::string_view key);
const nlohmann::json* ovStrictObject(const nlohmann::json& object, std::string_view key);

// Strict entries of a list (or any single value); `what` names it in the error.
double ovStrictNumber(const nlohmann::json& value, std::string_view what);
// Truncated; a number beyond 64 bits throws too.
long long ovStrictWhole(const nlohmann::json& value, std::string_view what);

// A list of exactly N numbers: none when missing, null, not a list or of another length;
// an entry that is not a number then throws.
template <std::size_t N>
std::optional<std::array<double, N>> ovStrictNumbers(const nlohmann::json& object,
                                                     std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = ovStrictNumber((*it)[i], key);
  return out;
}

// Lenient fields: wrong type is none.
std::optional<long long> ovLenientInt(const nlohmann::json& object, std::string_view key);
std::optional<double> ovLenientDouble(const nlohmann::json& object, std::string_view key);
std::optional<QString> ovLenientString(const nlohmann::json& object, std::string_view key);
std::optional<bool> ovLenientBool(const nlohmann::json& object, std::string_view key);
std::optional<OvInstant> ovLenientInstant(const nlohmann::json& object, std::string_view key);
const nlohmann::json* ovLenientList(const nlohmann::json& object, std::string_view key);
const nlohmann::json* ovLenientObject(const nlohmann::json& object, std::string_view key);
// The texts of a list, skipping entries that are not texts; empty when not a list.
QStringList ovLenientStringList(const nlohmann::json& object, std::string_view key);
// A whole number truncated and clamped into int; the fallback when not a finite number.
int ovLenientCount(const nlohmann::json& object, std::string_view key, int fallback = 0);

// A text as it stands, any other value as its JSON text; none when missing or null.
std::optional<QString> ovTextForm(const nlohmann::json& object, std::string_view key);

// The points of a list of [lon, lat] pairs, skipping entries that are not lists starting
// with two numbers; empty when not a list.
std::vector<LatLng> ovLonLatList(const nlohmann::json& list);

// Maps each object entry of a list through fromJson (returning std::optional<T>), skipping
// entries that are not objects and entries it refuses. A null list gives an empty vector.
template <typename F>
auto ovMapObjects(const nlohmann::json* list, F&& fromJson) {
  using T = typename std::invoke_result_t<F&, const nlohmann::json&>::value_type;
  std::vector<T> out;
  if (!list || !list->is_array()) return out;
  out.reserve(list->size());
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    if (auto record = fromJson(entry)) out.push_back(std::move(*record));
  }
  return out;
}

namespace ov_detail {
template <typename T>
struct Unwrap {
  using type = T;
};
template <typename T>
struct Unwrap<std::optional<T>> {
  using type = T;
};
}  // namespace ov_detail

// Runs a whole read; a format error (or a nlohmann type error) gives none and its message.
template <typename F>
auto ovReadWhole(F&& read, QString* error = nullptr)
    -> std::optional<typename ov_detail::Unwrap<std::invoke_result_t<F&>>::type> {
  try {
    return read();
  } catch (const OvFormatError& e) {
    if (error) *error = QString::fromUtf8(e.what());
  } catch (const nlohmann::json::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
  }
  return std::nullopt;
}
