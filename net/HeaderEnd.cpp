/*
 * Searches the whole range for one separator before trying the next, so a "\r\n\r\n" late in the
 * data wins over a "\n\n" that comes earlier.
 */
#include "net/HeaderEnd.h"

#include <cstring>
#include <string.h>

const char* findHeaderEnd(const char* data, std::size_t len, std::size_t* separatorLen)
{
    static const struct {
        const char* text;
        std::size_t len;
    } separators[] = { { "\r\n\r\n", 4 }, { "\n\n", 2 }, { "\r\r\n", 3 } };
    for (const auto& sep : separators) {
        const char* found = static_cast<const char*>(memmem(data, len, sep.text, sep.len));
        if (found) {
            *separatorLen = sep.len;
            return found;
        }
    }
    return nullptr;
}
