#include "app/Preferences.h"

#include "core/Log.h"
#include "platform/CascadeSettings.h"

#include <climits>
#include <cstring>

namespace {
// Reverse-domain prefix of the platform section: 12 characters.
constexpr char kSectionPrefix[] = "net.vistaro.";
static_assert(sizeof kSectionPrefix - 1 == 12);
} // namespace

CascadeString fullPrefName(const char* section, const char* key)
{
    return CascadeString(section) + CascadeString("/") + CascadeString(key);
}

Preferences* PreferencesFactory::getPreferences(const char* appName)
{
    return new PreferencesRoku(appName);
}

PreferencesRoku::PreferencesRoku(const char* appName)
    : Preferences(appName)
    , settings_(std::make_unique<CascadeSettings>(CascadeString(kSectionPrefix) + CascadeString(appName)))
{
    if (!settings_->SectionExists() && !settings_->CreateSection())
        Log::write("Error creating preferences section");
}

// Rolls back a group of writes that was never ended.
PreferencesRoku::~PreferencesRoku() = default;

void PreferencesRoku::write(bool written)
{
    if (grouping_ && !written) groupFailed_ = true;
}

// Once a group has failed it will be rolled back: writing more of it outside
// a transaction would store half of it.
bool PreferencesRoku::skipWrite() const { return grouping_ && groupFailed_; }

void PreferencesRoku::setStringPref(const char* section, const char* key, const char* value)
{
    if (skipWrite()) return;
    write(settings_->WriteStringValue(fullPrefName(section, key), CascadeString(value)));
}

void PreferencesRoku::setIntPref(const char* section, const char* key, int value)
{
    if (skipWrite()) return;
    write(settings_->WriteIntegerValue(fullPrefName(section, key), value));
}

void PreferencesRoku::setBoolPref(const char* section, const char* key, bool value)
{
    setIntPref(section, key, value ? 1 : 0);
}

void PreferencesRoku::getStringPref(const char* section, const char* key, const char* defaultValue,
                                    char* buffer, int size)
{
    if (!buffer || size <= 0) return;
    CascadeString text;
    if (!settings_->ReadStringValue(fullPrefName(section, key), text)) text = defaultValue;
    std::size_t n = text.GetLength();
    if (n > static_cast<std::size_t>(size - 1)) n = static_cast<std::size_t>(size - 1);
    std::memcpy(buffer, text.c_str(), n);
    buffer[n] = '\0';
}

void PreferencesRoku::getIntPref(const char* section, const char* key, int defaultValue, int* result)
{
    long value = 0;
    // A stored number that does not fit an int is as unreadable as a missing one.
    if (!settings_->ReadIntegerValue(fullPrefName(section, key), value) || value < INT_MIN || value > INT_MAX)
        value = defaultValue;
    *result = static_cast<int>(value);
}

void PreferencesRoku::getBoolPref(const char* section, const char* key, bool defaultValue, bool* result)
{
    int value = 0;
    getIntPref(section, key, defaultValue ? 1 : 0, &value);
    *result = value != 0;
}

void PreferencesRoku::beginWrites()
{
    grouping_ = true;
    groupFailed_ = !settings_->BeginTransaction();
}

bool PreferencesRoku::endWrites()
{
    if (!grouping_) return true;
    grouping_ = false;
    // All or nothing: one failed write drops the whole group.
    if (!groupFailed_ && settings_->CommitTransaction()) return true;
    settings_->RollbackTransaction();
    return false;
}
