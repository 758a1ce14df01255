#pragma once
// Outside JSON where a refusal only means "no value": the capped parser of
// core/json_reader.h (ovParseJson), giving a discarded value (is_discarded())
// instead of throwing.

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <string_view>

nlohmann::json ovParseJsonOrDiscarded(std::string_view text);
nlohmann::json ovParseJsonOrDiscarded(const QByteArray& text);
