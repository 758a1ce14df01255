#pragma once
// The chunk number in a Level II chunk file name ("YYYYMMDD-HHMMSS-NNN-K"); none for
// any other name, letters where the digits belong included.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

inline std::optional<int> chunkNumberOf(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  auto digits = [&](std::size_t from, std::size_t to) {
    if (to > name.size() || from >= to) return false;
    return std::all_of(name.begin() + from, name.begin() + to,
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (name.size() < 19 || !digits(0, 8) || name[8] != '-' || !digits(9, 15) || name[15] != '-')
    return std::nullopt;
  const std::size_t dash = name.find('-', 16);
  if (dash == std::string::npos || dash + 2 != name.size() || !digits(16, dash) || dash - 16 > 9)
    return std::nullopt;
  const char kind = name.back();
  if (kind != 'S' && kind != 'I' && kind != 'E') return std::nullopt;
  return std::stoi(name.substr(16, dash - 16));
}
