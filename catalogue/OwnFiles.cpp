/*
 * Decides by name which files belong to the program, and uses that decision to limit a clean-up of
 * leftover temporaries. The name check walks a pointer through the text with two small matchers,
 * and the clean-up passes both name tests to atomicfile as the condition a temporary's target must
 * meet.
 */
#include "catalogue/OwnFiles.h"

#include "core/AtomicFile.h"
#include "core/FileNames.h"
#include "core/Log.h"

#include <cstdio>
#include <cstring>

namespace {

// Reads at least minDigits decimal digits (exactly that many when exact).
bool digits(const char*& p, int minDigits, bool exact)
{
    int n = 0;
    while (p[n] >= '0' && p[n] <= '9')
        ++n;
    // The whole run of digits is counted first, so with exact set a fifth digit after four fails
    // here instead of being left for the next matcher.
    if (n < minDigits || (exact && n != minDigits))
        return false;
    p += n;
    return true;
}

// Moves p past text only on a match; after a failure p is unchanged and another form can be tried
// from the same place.
bool literal(const char*& p, const char* text)
{
    std::size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0)
        return false;
    p += n;
    return true;
}

} // namespace

bool isDownloadFileName(const char* name)
{
    if (!name)
        return false;
    const char* p = name;
    // The number may be longer than four digits: both tmp.0007.img and tmp.12345.img pass.
    if (!literal(p, "tmp.") || !digits(p, 4, false))
        return false;
    if (literal(p, ".img"))
        return *p == '\0';
    // The dated form: month and day, then time of day with milliseconds.
    return literal(p, ".") && digits(p, 4, true) && literal(p, ".") && digits(p, 10, true) && literal(p, ".img")
        && *p == '\0';
}

bool isCatalogueFileName(const char* name)
{
    static const char* const kNames[] = { "image.dat", "inactive.dat", "addlist.dat", "modifylist.dat",
                                          "removelist.dat" };
    if (!name)
        return false;
    for (const char* known : kNames)
        if (std::strcmp(name, known) == 0)
            return true;
    return false;
}

int removeStaleTemporaryFiles(const char* dir)
{
    // The callback sees the name of the file that was being written, with the temporary suffix
    // already taken off.
    int removed = atomicfile::removeStaleTemporaries(dir ? dir : ".", [](const std::string& target) {
        return isDownloadFileName(target.c_str()) || isCatalogueFileName(target.c_str())
            || target == kPreparedPicture;
    });
    if (removed > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "Removed %d temporary file(s) left by unfinished writes", removed);
        Log::write(line);
    }
    return removed;
}
