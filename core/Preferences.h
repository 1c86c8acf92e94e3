// The settings store as the rest of the program sees it: values addressed by
// a section and a key. Reads always take a default, which stands when the
// value is missing or unreadable. Created by PreferencesFactory and deleted
// through this base. Not thread-safe: one user at a time (see savePrefs).
#pragma once

class Preferences {
public:
    explicit Preferences(const char* /*appName*/) { }
    virtual ~Preferences() = default;

    virtual void setStringPref(const char* section, const char* key, const char* value) = 0;
    virtual void setIntPref(const char* section, const char* key, int value) = 0;
    virtual void setBoolPref(const char* section, const char* key, bool value) = 0;

    // Copies at most size - 1 characters into buffer and terminates it.
    virtual void getStringPref(const char* section, const char* key, const char* defaultValue,
                               char* buffer, int size)
        = 0;
    virtual void getIntPref(const char* section, const char* key, int defaultValue, int* result) = 0;
    // Any non-zero stored integer reads as true.
    virtual void getBoolPref(const char* section, const char* key, bool defaultValue, bool* result) = 0;

    // Groups the writes between them into one all-or-nothing update, so that
    // a crash in the middle leaves the previous values. endWrites() is false
    // when the group could not be stored (nothing of it is then kept).
    // A store without transactions writes at once and keeps these no-ops.
    virtual void beginWrites() { }
    virtual bool endWrites() { return true; }

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;
};
