// The settings store on the platform's settings section.
#pragma once

#include "core/Preferences.h"
#include "platform/CascadeString.h"

#include <memory>

class CascadeSettings;

// All values live in one platform section, "net.vistaro." followed by the
// application name, under the names "<section>/<key>".
class PreferencesRoku : public Preferences {
public:
    explicit PreferencesRoku(const char* appName);
    ~PreferencesRoku() override;

    void setStringPref(const char* section, const char* key, const char* value) override;
    void setIntPref(const char* section, const char* key, int value) override;
    void setBoolPref(const char* section, const char* key, bool value) override;
    void getStringPref(const char* section, const char* key, const char* defaultValue,
                       char* buffer, int size) override;
    void getIntPref(const char* section, const char* key, int defaultValue, int* result) override;
    void getBoolPref(const char* section, const char* key, bool defaultValue, bool* result) override;
    void beginWrites() override;
    bool endWrites() override;

private:
    void write(bool written);
    bool skipWrite() const;

    std::unique_ptr<CascadeSettings> settings_;
    bool grouping_ = false; // between beginWrites and endWrites
    bool groupFailed_ = false; // a write of the group failed
};

class PreferencesFactory {
public:
    // A new store for the application; the caller owns it.
    static Preferences* getPreferences(const char* appName);
};

// "<section>/<key>", the value's name in the platform section.
CascadeString fullPrefName(const char* section, const char* key);
