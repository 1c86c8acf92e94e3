#include "catalogue/SavedCamList.h"

#include "catalogue/OwnFiles.h"

#include <cstdio>
#include <cstring>

namespace {

// One buffer per thread, so two threads asking for a bad index do not share it; a later call on
// the same thread returns the same buffer.
char* emptyField()
{
    // Handed out for out-of-range slots; reset in case a caller wrote to it.
    static thread_local char empty[SavedCamList::kFieldSize];
    empty[0] = '\0';
    return empty;
}

} // namespace

SavedCamList::SavedCamList()
    : m_bSaveDownloadedImages(false)
    , m_iCount(0)
{
    std::memset(m_aszURL, 0, sizeof m_aszURL);
    std::memset(m_aszFileName, 0, sizeof m_aszFileName);
    std::memset(m_aszDescription, 0, sizeof m_aszDescription);
}

SavedCamList::SavedCamList(const SavedCamList* other)
    : SavedCamList()
{
    if (!other)
        return;
    m_bSaveDownloadedImages = other->m_bSaveDownloadedImages;
    m_iCount = other->m_iCount;
    // Bounded by the capacity as well as by the count, so the slots from 16 up stay zeroed from
    // the delegated constructor.
    for (int i = 0; i < kCapacity && i < other->m_iCount; i++) {
        copyField(m_aszURL[i], other->m_aszURL[i]);
        copyField(m_aszFileName[i], other->m_aszFileName[i]);
        copyField(m_aszDescription[i], other->m_aszDescription[i]);
    }
}

void SavedCamList::copyField(char* slot, const char* text)
{
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    if (n > kFieldSize - 1)
        n = kFieldSize - 1;
    // memmove allows text to overlap the slot, which can happen as the getters hand out pointers
    // into these arrays.
    std::memmove(slot, text, n);
    slot[n] = '\0';
}

void SavedCamList::appendEntry(const char* description, const char* fileName, const char* url)
{
    // Cut before the comparison below, so that a long name is compared in the form in which it
    // will be stored.
    char newFile[kFieldSize];
    copyField(newFile, fileName);

    if (m_iCount >= kCapacity) {
        const char* oldest = m_aszFileName[kCapacity - 1];
        bool stillNamed = std::strcmp(oldest, newFile) == 0;
        for (int i = 0; i < kCapacity - 1 && !stillNamed; i++)
            stillNamed = std::strcmp(oldest, m_aszFileName[i]) == 0;
        // A failed deletion leaves the file in place. Only our own
        // downloads are ever deleted, whatever an entry names.
        if (!m_bSaveDownloadedImages && !stillNamed && isDownloadFileName(oldest))
            std::remove(oldest);
        // Forgets the entry in slot 15: the shift below then moves slots 0 to 14 up to 1 to 15 and
        // overwrites it.
        m_iCount = kCapacity - 1;
    }

    // Runs from the last entry down, so each slot is copied before its lower neighbour is written
    // over it.
    for (int i = m_iCount - 1; i >= 0; i--) {
        std::memcpy(m_aszURL[i + 1], m_aszURL[i], kFieldSize);
        std::memcpy(m_aszFileName[i + 1], m_aszFileName[i], kFieldSize);
        std::memcpy(m_aszDescription[i + 1], m_aszDescription[i], kFieldSize);
    }
    copyField(m_aszURL[0], url);
    std::memcpy(m_aszFileName[0], newFile, kFieldSize);
    copyField(m_aszDescription[0], description);
    m_iCount++;
}

int SavedCamList::removeEntriesFor(const char* url)
{
    // A private copy, cut like the stored URLs. It also stays valid if url points into a slot that
    // the loop below overwrites.
    char key[kFieldSize];
    copyField(key, url);
    int kept = 0;
    int dropped = 0;
    for (int i = 0; i < m_iCount; i++) {
        if (std::strcmp(m_aszURL[i], key) == 0) {
            ++dropped;
            continue;
        }
        // kept never exceeds i, so an entry moves down over a slot that has already been looked
        // at. With entries A, B, C and B dropped, C moves from slot 2 to slot 1.
        if (kept != i) {
            std::memcpy(m_aszURL[kept], m_aszURL[i], kFieldSize);
            std::memcpy(m_aszFileName[kept], m_aszFileName[i], kFieldSize);
            std::memcpy(m_aszDescription[kept], m_aszDescription[i], kFieldSize);
        }
        ++kept;
    }
    if (dropped == 0)
        return 0;
    // The dropped entries' slots: their files go unless still named.
    for (int i = kept; i < m_iCount; i++) {
        const char* file = m_aszFileName[i];
        bool stillNamed = false;
        for (int k = 0; k < kept && !stillNamed; k++)
            stillNamed = std::strcmp(file, m_aszFileName[k]) == 0;
        if (!m_bSaveDownloadedImages && !stillNamed && isDownloadFileName(file))
            std::remove(file);
    }
    // Needed because the getters return the text of any slot below the capacity, whatever the
    // count is.
    for (int i = kept; i < kCapacity; i++)
        m_aszURL[i][0] = m_aszFileName[i][0] = m_aszDescription[i][0] = '\0';
    m_iCount = kept;
    return dropped;
}

int SavedCamList::dropOthersNaming(const char* fileName, const char* url)
{
    char file[kFieldSize];
    char key[kFieldSize];
    copyField(file, fileName);
    copyField(key, url);
    int kept = 0;
    for (int i = 0; i < m_iCount; i++) {
        if (std::strcmp(m_aszFileName[i], file) == 0 && std::strcmp(m_aszURL[i], key) != 0)
            continue;
        if (kept != i) {
            std::memcpy(m_aszURL[kept], m_aszURL[i], kFieldSize);
            std::memcpy(m_aszFileName[kept], m_aszFileName[i], kFieldSize);
            std::memcpy(m_aszDescription[kept], m_aszDescription[i], kFieldSize);
        }
        ++kept;
    }
    int dropped = m_iCount - kept;
    for (int i = kept; i < kCapacity; i++)
        m_aszURL[i][0] = m_aszFileName[i][0] = m_aszDescription[i][0] = '\0';
    m_iCount = kept;
    return dropped;
}

// The pointer leads into the list itself, so a later append or removal changes the text behind it.
char* SavedCamList::getURL(int i)
{
    return i >= 0 && i < kCapacity ? m_aszURL[i] : emptyField();
}

char* SavedCamList::getFilename(int i)
{
    return i >= 0 && i < kCapacity ? m_aszFileName[i] : emptyField();
}

char* SavedCamList::getDescription(int i)
{
    return i >= 0 && i < kCapacity ? m_aszDescription[i] : emptyField();
}
