#pragma once
// Numbers as texts and texts as numbers, one way each for the whole app.
//
// Texts are never in exponent form, use "." and no grouping. Non-finite values print as
// "NaN", "Infinity" and "-Infinity".

#include <QString>
#include <QStringView>
#include <optional>
#include <string_view>

// The shortest text that reads back as the same double: 35 -> "35", 0.1 -> "0.1".
QString ovShortest(double value);
// The same, always with a fraction: 35 -> "35.0", -97.5125 -> "-97.5125".
QString ovShortestWithFraction(double value);
// Exactly `decimals` digits after the point (0..20): (-98, 4) -> "-98.0000". Rounds to the
// nearest, halves away from zero: (0.125, 2) -> "0.13".
QString ovFixed(double value, int decimals);
// ovFixed without trailing zeros and then without a trailing point: (0.25, 2) -> "0.25",
// (12, 2) -> "12", (0.1, 2) -> "0.1".
QString ovFixedTrimmed(double value, int decimals);

// People-facing rounding to a whole number, halves away from zero (2.5 -> 3, -2.5 -> -3);
// none for NaN, infinities and values beyond 64-bit integers.
std::optional<long long> ovRoundToInt(double value);

// Strict readers: the whole text must be a number, no blanks around it (trim first).
// A decimal: optional sign, digits with at most one point (".5" and "5." read), optional
// exponent; finite only, "NaN", "Infinity", hex and overflowing values are none.
std::optional<double> ovParseDouble(std::string_view text);
std::optional<double> ovParseDouble(QStringView text);
// An integer: optional sign and decimal digits within 64 bits.
std::optional<long long> ovParseInt(std::string_view text);
std::optional<long long> ovParseInt(QStringView text);
