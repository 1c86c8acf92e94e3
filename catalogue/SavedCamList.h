// The newest downloaded camera images, newest first, at most 16: each entry's
// image URL, local file name and description (the camera's name, its caption).
// A fixed-size value object without heap storage. No lock of its own: the one
// instance, pSavedCams, is guarded by mutexSavedCams.
#pragma once

class Preferences;

class SavedCamList {
public:
    static constexpr int kSlots = 32; // slots of each array
    static constexpr int kCapacity = 16; // entries in use at most
    static constexpr int kFieldSize = 256; // 255 characters and a NUL

    // Empty: saving off, no entries.
    SavedCamList();
    // A snapshot for display: the first 16 slots, those at or beyond other's
    // count empty. Readers of a snapshot go by slot index only.
    explicit SavedCamList(const SavedCamList* other);

    void setSaveDownloadedImages(bool save) { m_bSaveDownloadedImages = save; }
    bool getSaveDownloadedImages() const { return m_bSaveDownloadedImages; }

    // Adds the newest entry; each text is cut to 255 characters. When the list
    // is full the oldest drops out and, unless saving is on, its file is
    // deleted when no remaining entry nor the new one names it, and it is
    // one of our downloads (isDownloadFileName): nothing else is deleted.
    void appendEntry(const char* description, const char* fileName, const char* url);

    // Drops every entry of the camera with that image URL (compared as
    // stored: cut to 255 characters), keeping the order of the others; their
    // files go as a dropped-out entry's do. Returns how many were dropped.
    int removeEntriesFor(const char* url);

    // Drops the entries of other cameras that name fileName: that file now
    // holds this camera's picture, and their captions would be wrong on it.
    // No file is deleted. Returns how many were dropped.
    int dropOthersNaming(const char* fileName, const char* url);

    int size() const { return m_iCount; }
    // The object's own buffers for slot i (0 to 15); "" for any other i.
    char* getURL(int i);
    char* getFilename(int i);
    char* getDescription(int i);

    // Keys "CameraURL%d", "CameraFileName%d", "CameraName%d" in section
    // "Camera Files", and "Save Downloaded Images" in "Options".
    void writeInPreferences(Preferences* prefs);
    // Restores only entries whose file name is a download's own plain name
    // in the working directory; others are dropped and logged.
    void readFromPreferences(Preferences* prefs);

private:
    // Copies text into a slot, cut to 255 characters; null gives "".
    static void copyField(char* slot, const char* text);

    bool m_bSaveDownloadedImages;
    char m_aszURL[kSlots][kFieldSize];
    char m_aszFileName[kSlots][kFieldSize];
    char m_aszDescription[kSlots][kFieldSize];
    int m_iCount;
};
