// The end of an HTTP header block: the first "\r\n\r\n"; without one, the
// first "\n\n"; without that, the first "\r\r\n". The one rule for every
// reader of a header block (responses and multipart part headers).
#pragma once

#include <cstddef>

// Start of the separator in data[0, len), with its length in *separatorLen;
// null when there is none yet.
const char* findHeaderEnd(const char* data, std::size_t len, std::size_t* separatorLen);
