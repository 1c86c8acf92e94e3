// Text value used across the Cascade interfaces (settings names, spinner
// choices). Owns a copy of its characters; plain value type, not shared.
#pragma once

#include <cstddef>
#include <string>

class CascadeString {
public:
    CascadeString() = default;
    CascadeString(const char* text); // null gives the empty string
    CascadeString(const char* text, std::size_t length);

    const char* c_str() const { return m_text.c_str(); }
    std::size_t GetLength() const { return m_text.size(); }
    bool IsEmpty() const { return m_text.empty(); }

    CascadeString& operator=(const char* text);
    CascadeString& operator+=(const CascadeString& other);

    friend CascadeString operator+(const CascadeString& a, const CascadeString& b);
    friend bool operator==(const CascadeString& a, const CascadeString& b) { return a.m_text == b.m_text; }

private:
    std::string m_text;
};
