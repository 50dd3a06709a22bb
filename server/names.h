// names.h -- the players' names the board takes: their normal form, what they may hold, and
// the skeleton that finds a name that looks like another.
#pragma once

#include <optional>
#include <string>

namespace server {

// The name as the board keeps and shows it: spaces of every kind (no-break ones too) trimmed
// at both ends, then in Unicode's composed normal form (NFC). Text that is not well-formed
// UTF-8 comes back as it was, for nameProblem to refuse.
std::string normalName(const std::string& given);

// Why a player name is refused, or nullopt when it is fine. `name` is checked as given: pass
// it through normalName first.
std::optional<std::string> nameProblem(const std::string& name);

// The name's confusable skeleton (Unicode's security mechanisms): two names with the same
// skeleton look alike ("Ann" in Latin letters and "Аnn" with a Cyrillic А).
std::string nameSkeleton(const std::string& name);

// Surrounding spaces of every kind trimmed (ASCII, no-break, ideographic...).
std::string trimSpaces(const std::string& s);

} // namespace server
