// The stored settings: which global each key of the settings store holds,
// in the order they are read and written.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

enum class PrefType { Int,
                      Bool,
                      String };

struct PrefKey {
    const char* section;
    const char* key;
    PrefType type;
    std::atomic<int>* intTarget = nullptr; // Int: read into
    std::atomic<int>* intSource = nullptr; // Int: written from (the position differs)
    std::atomic<bool>* boolVar = nullptr; // Bool
    char* text = nullptr; // String: buffer of textSize bytes
    std::size_t textSize = 0;
    // String: a missing value gives "" rather than keeping the current text.
    bool missingIsEmpty = false;
    // A stored value that fails these keeps the current value.
    bool (*acceptable)(int) = nullptr;
    bool (*acceptableText)(const char*) = nullptr;
};

// The table, in store order; static storage. The first 28 keys are the
// long-standing ones; the update server's host follows them, then the
// camera-health settings, the trusted CA file, daylight rotation, the web
// service and live view.
std::span<const PrefKey> prefKeys();
