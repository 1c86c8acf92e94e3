// JSON text written straight into a string, for the large replies (the
// camera list of 10,000 cameras) where building a document first would cost
// time and memory. Strings are escaped as JSON needs; bytes that are not
// UTF-8 become U+FFFD, as the document library's "replace" does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void appendJsonString(std::string& out, std::string_view text);
// A whole number, or null when value is 0 and zeroIsNull.
void appendJsonInt(std::string& out, std::int64_t value, bool zeroIsNull = false);
// Shortest text that reads back as the same double (finite values only).
void appendJsonDouble(std::string& out, double value);
// text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view text);
