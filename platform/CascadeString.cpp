/*
 * Builds and joins text values over std::string, turning a null pointer into the empty string
 * because std::string may not be built from null.
 */
#include "platform/CascadeString.h"

CascadeString::CascadeString(const char* text)
    : m_text(text ? text : "")
{
}

// Takes exactly length characters, zeros among them included; with a null text the length is
// ignored.
CascadeString::CascadeString(const char* text, std::size_t length)
    : m_text(text ? std::string(text, length) : std::string())
{
}

CascadeString& CascadeString::operator=(const char* text)
{
    m_text = text ? text : "";
    return *this;
}

CascadeString& CascadeString::operator+=(const CascadeString& other)
{
    m_text += other.m_text;
    return *this;
}

CascadeString operator+(const CascadeString& a, const CascadeString& b)
{
    CascadeString joined(a);
    joined += b;
    return joined;
}
