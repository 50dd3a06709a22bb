// names.h -- the players' names the board takes.
#pragma once

#include <optional>
#include <string>

namespace server {

// Why a player name is refused, or nullopt when it is fine. `name` is taken as given
// (the caller trims surrounding spaces first).
std::optional<std::string> nameProblem(const std::string& name);
std::string trimSpaces(const std::string& s);

} // namespace server
