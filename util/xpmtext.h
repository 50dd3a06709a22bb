// xpmtext.h -- reading XPM source text back into the array of strings it declares.
#ifndef DODGECRATER_UTIL_XPMTEXT_H
#define DODGECRATER_UTIL_XPMTEXT_H

#include <string>
#include <vector>

// Reads XPM source text the way a C compiler sees its initialiser: the string literals
// between the first '{' and the matching '}', in order, with comments skipped, escape
// sequences decoded and adjacent literals joined. Every element must be a string.
// Returns false, with a one-line reason in `error` when it is given, when the text holds
// no such array; `strings` is then left empty.
bool parseXpmText(const std::string& text, std::vector<std::string>& strings,
                  std::string* error = nullptr);

#endif
