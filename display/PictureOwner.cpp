#include "display/PictureOwner.h"

#include "catalogue/SavedCamList.h"
#include "core/Log.h"
#include "display/CameraHealth.h"
#include "display/HealthStore.h"
#include "imaging/PictureSignature.h"

#include <string>
#include <sys/stat.h>
#include <unordered_map>

bool holdsKeptPicture(const HealthRecord& record, const std::string& file)
{
    if (file.empty() || record.pictureFile != file || record.contentHash.empty())
        return false;
    struct stat st { };
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (isPictureSignature(record.contentHash))
        return record.lastSuccess > 0 && st.st_mtim.tv_sec <= record.lastSuccess + 1;
    return contentHashOfFile(file) == record.contentHash;
}

int dropForeignEntries(SavedCamList& list)
{
    // Each file's keeper, by the records.
    std::unordered_map<std::string, HealthRecord> keeper;
    for (HealthRecord& r : cameraHealth().all())
        if (!r.pictureFile.empty())
            keeper[r.pictureFile] = std::move(r);
    int dropped = 0;
    for (int i = 0; i < list.size();) {
        std::string file = list.getFilename(i);
        std::string url = list.getURL(i);
        auto it = keeper.find(file);
        if (it != keeper.end() && it->second.url != url && holdsKeptPicture(it->second, file)) {
            Log::write(("Restored picture " + file + " is another camera's: not shown").c_str());
            dropped += list.dropOthersNaming(file.c_str(), it->second.url.c_str());
            continue; // the entry at i is another one now
        }
        ++i;
    }
    return dropped;
}
