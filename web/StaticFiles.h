// The page's files, built into the program from web/page/ (the build
// generates the table).
#pragma once

#include <cstddef>
#include <string>

struct StaticFile {
    const char* name; // "index.html"
    const unsigned char* data;
    std::size_t size;
    const char* contentType;
};

// The file of that name, or null.
const StaticFile* findStaticFile(const std::string& name);
