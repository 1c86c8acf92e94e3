// How deep a JSON text nests, judged before a parser sees it: text from
// outside (a request, a message) that nests deeper than anything it should
// hold is refused without the parser's recursion. Strings are skipped, so
// brackets inside them do not count.
#pragma once

#include <string_view>

inline bool jsonNestsDeeperThan(std::string_view text, int deepest)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if ((c == '{' || c == '[') && ++depth > deepest) {
            return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}
