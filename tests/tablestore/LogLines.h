// The lines a maintenance run wrote to its log, as the tests look at them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

using TLogLines = std::vector<std::string>;

// Some line holds Text.
inline bool HasLine(const TLogLines& Lines, const std::string& Text) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [&](const std::string& Line) { return Line.find(Text) != std::string::npos; });
}

// All lines, each ended by a line break: for failure messages.
inline std::string Joined(const TLogLines& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}
