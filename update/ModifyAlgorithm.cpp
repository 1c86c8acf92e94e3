// Applying the pairs one after the other to every matching camera costs
// pairs x cameras. Instead, cameras with equal records are kept together in
// groups keyed by their record: a pair moves the whole group of its old
// record into the group of its new record at once, and each camera is
// written once at the end with the record it ended up with.
#include "update/ModifyAlgorithm.h"

#include "update/CameraKeys.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using camerakeys::Record;
using camerakeys::RecordHash;

constexpr uint32_t kNone = UINT32_MAX;

bool sameText(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// A run of cameras that hold one exact value: their own (value kNone) or
// the new record of one pair (value = the remote index of that record).
struct Subgroup {
    uint32_t value;
    uint32_t head, tail; // first and last member; members chained by next[]
    uint32_t nextSubgroup;
};

// Cameras whose records are equal as keys (-0 and +0 longitudes alike).
struct Group {
    uint32_t first = kNone, last = kNone; // chain of subgroups
};

class Regrouper {
public:
    Regrouper(CameraList* active, CameraList* remote)
        : m_active(active)
        , m_remote(remote)
        , m_next(active->getSize(), kNone)
    {
        // Only records named by some pair can ever change.
        unsigned int records = remote->getSize() / 2 * 2;
        m_groupOf.reserve(records);
        for (unsigned int r = 0; r < records; r++) {
            const Camera* c = remote->getCameraAt(r);
            if (!camerakeys::comparable(c))
                continue;
            if (m_groupOf.try_emplace(Record(c), static_cast<uint32_t>(m_groups.size())).second)
                m_groups.emplace_back();
        }
        // Each group starts with one subgroup of the cameras holding their own value.
        std::vector<uint32_t> own(m_groups.size(), kNone);
        for (unsigned int i = 0; i < active->getSize(); i++) {
            const Camera* c = active->getCameraAt(i);
            if (!camerakeys::comparable(c))
                continue;
            auto it = m_groupOf.find(Record(c));
            if (it == m_groupOf.end())
                continue;
            uint32_t g = it->second;
            if (own[g] == kNone) {
                own[g] = newSubgroup(kNone, i);
                append(m_groups[g], own[g]);
            } else {
                Subgroup& s = m_subgroups[own[g]];
                m_next[s.tail] = i;
                s.tail = i;
            }
        }
    }

    void applyPair(uint32_t oldIndex, uint32_t newIndex)
    {
        const Camera* oldRecord = m_remote->getCameraAt(oldIndex);
        const Camera* newRecord = m_remote->getCameraAt(newIndex);
        if (!camerakeys::comparable(oldRecord))
            return; // a NaN longitude equals nothing
        Group& from = m_groups[m_groupOf.at(Record(oldRecord))];
        if (from.first == kNone)
            return;
        // Every camera of the group now holds the new record: one subgroup.
        uint32_t merged = from.first;
        Subgroup& m = m_subgroups[merged];
        for (uint32_t s = m.nextSubgroup; s != kNone; s = m_subgroups[s].nextSubgroup) {
            m_next[m.tail] = m_subgroups[s].head;
            m.tail = m_subgroups[s].tail;
        }
        m.value = newIndex;
        m.nextSubgroup = kNone;
        from.first = from.last = kNone;
        if (camerakeys::comparable(newRecord)) {
            append(m_groups[m_groupOf.at(Record(newRecord))], merged);
        } else {
            // A NaN longitude is never matched again: the value is final.
            m_final.push_back(merged);
        }
    }

    void writeBack()
    {
        for (const Group& g : m_groups)
            for (uint32_t s = g.first; s != kNone; s = m_subgroups[s].nextSubgroup)
                writeSubgroup(m_subgroups[s]);
        for (uint32_t s : m_final)
            writeSubgroup(m_subgroups[s]);
    }

private:
    uint32_t newSubgroup(uint32_t value, uint32_t member)
    {
        m_subgroups.push_back({ value, member, member, kNone });
        return static_cast<uint32_t>(m_subgroups.size() - 1);
    }

    void append(Group& g, uint32_t s)
    {
        m_subgroups[s].nextSubgroup = kNone;
        if (g.last == kNone)
            g.first = s;
        else
            m_subgroups[g.last].nextSubgroup = s;
        g.last = s;
    }

    void writeSubgroup(const Subgroup& s)
    {
        if (s.value == kNone)
            return;
        const Camera* record = m_remote->getCameraAt(s.value);
        for (uint32_t i = s.head;; i = m_next[i]) {
            Camera* target = m_active->getCameraAt(i);
            // The camera matched the record before this one: every field changes.
            target->setName(record->getName());
            target->setPageURL(record->getPageURL());
            target->setURL(record->getURL());
            target->setLongitude(record->getLongitude());
            m_active->markChanged();
            if (i == s.tail)
                break;
        }
    }

    CameraList* m_active;
    CameraList* m_remote;
    std::vector<uint32_t> m_next; // next member of a subgroup, by active index
    std::unordered_map<Record, uint32_t, RecordHash> m_groupOf; // keys point into remote records
    std::vector<Group> m_groups;
    std::vector<Subgroup> m_subgroups;
    std::vector<uint32_t> m_final;
};

} // namespace

void ModifyAlgorithm::ModifyCamera(Camera* target, const Camera* oldRecord, const Camera* newRecord)
{
    if (!target || !oldRecord || !newRecord)
        return;
    if (sameText(target->getName(), oldRecord->getName()))
        target->setName(newRecord->getName());
    if (sameText(target->getPageURL(), oldRecord->getPageURL()))
        target->setPageURL(newRecord->getPageURL());
    if (sameText(target->getURL(), oldRecord->getURL()))
        target->setURL(newRecord->getURL());
    if (target->getLongitude() == oldRecord->getLongitude())
        target->setLongitude(newRecord->getLongitude());
}

int ModifyAlgorithm::getChangeCount(CameraList* remote)
{
    if (!remote || !m_active)
        return 0;
    // Old record -> the number of pairs that have it.
    std::unordered_map<Record, long long, RecordHash> pairsWith;
    unsigned int pairs = remote->getSize() / 2;
    pairsWith.reserve(pairs);
    for (unsigned int k = 0; k < pairs; k++) {
        const Camera* oldRecord = remote->getCameraAt(2 * k);
        if (camerakeys::comparable(oldRecord))
            pairsWith[Record(oldRecord)]++;
    }
    int count = 0;
    for (unsigned int i = 0; i < m_active->getSize(); i++) {
        const Camera* c = m_active->getCameraAt(i);
        if (!camerakeys::comparable(c))
            continue;
        auto it = pairsWith.find(Record(c));
        if (it != pairsWith.end())
            camerakeys::addSaturating(count, it->second);
    }
    return count;
}

void ModifyAlgorithm::executeChanges(CameraList* remote)
{
    if (!remote || !m_active || remote->getSize() < 2)
        return;
    Regrouper groups(m_active, remote);
    unsigned int pairs = remote->getSize() / 2;
    for (unsigned int k = 0; k < pairs; k++)
        groups.applyPair(2 * k, 2 * k + 1);
    groups.writeBack();
}
