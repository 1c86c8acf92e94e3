// The settings store: named values in sections, kept in one SQLite database
// (VISTARO_SETTINGS_DB, else $XDG_CONFIG_HOME/vistaro/settings.db, else
// ~/.config/vistaro/settings.db). Every write is its own transaction unless
// grouped with BeginTransaction/CommitTransaction. A store that cannot be
// opened or is corrupt is logged once: reads then fail (callers use their
// defaults) and writes return false.
//
// Threads: each object has its own connection under its own lock, so any
// thread may use it; a group of writes belongs to the object, not a thread.
#pragma once

#include <memory>
#include <string>

#include "platform/CascadeString.h"

class CascadeSettings {
public:
    explicit CascadeSettings(const CascadeString& section);
    ~CascadeSettings(); // an open group of writes is rolled back
    CascadeSettings(const CascadeSettings&) = delete;
    CascadeSettings& operator=(const CascadeSettings&) = delete;

    bool IsUsable() const;
    bool SectionExists();
    bool CreateSection();

    // False when the name is missing (or the store unusable); value unchanged.
    bool ReadStringValue(const CascadeString& name, CascadeString& value);
    // Integers, and texts that are a whole decimal number, read as integers.
    bool ReadIntegerValue(const CascadeString& name, long& value);
    bool WriteStringValue(const CascadeString& name, const CascadeString& value);
    bool WriteIntegerValue(const CascadeString& name, long value);

    // Groups the writes until CommitTransaction into one all-or-nothing
    // transaction; RollbackTransaction drops them.
    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();

    static std::string DatabasePath();

private:
    struct Store; // the connection and its lock
    std::unique_ptr<Store> m_store;
    std::string m_section;
};
