// The camera catalogue as one process-wide object: the active list
// ("image.dat") and the inactive list ("inactive.dat") that the scheduler
// hands cameras out of, and the edits the box's web service makes to them.
//
// Every edit carries the version the caller last saw; a stale one changes
// nothing. An edit is checked, written to its list file (atomically, through
// CameraList::write) and only then applied in memory, so a failed write
// leaves both the file and the running catalogue as they were. A list file
// that was not read whole is never rewritten.
//
// Threads: every function may be called from any thread (web server
// threads, the scheduler, tests). One lock guards the lists; the scheduler
// holds it while it picks a camera (CatalogueReader). Edits run one at a
// time; the lock is not held while a file is written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CameraList;

struct CatalogueCamera {
    std::string id, name, url, page;
    double longitude = 0;
    bool active = true;
};

struct CatalogueSnapshot {
    std::uint64_t version = 0;
    std::vector<CatalogueCamera> active, inactive;
};

enum class EditResult {
    Ok,
    Stale, // the version does not match (or the catalogue is not loaded yet): nothing changed
    BadField, // message says which field and why
    NotFound, // no camera with that id
    NotWhole, // the list file was not read whole; it is not rewritten (message: why)
    WriteFailed, // the list file could not be written; nothing changed
};

struct EditOutcome {
    EditResult result = EditResult::Ok;
    std::string message;
    std::string id; // the camera's id after the edit (a new URL gives a new id)
    std::uint64_t version = 0; // the catalogue's version after the call
};

struct CameraFields {
    std::string name, url, page;
    double longitude = 0;
    bool active = true;
};

struct CameraPatch {
    std::optional<std::string> name, url, page;
    std::optional<double> longitude;
    std::optional<bool> active; // moves the camera between the lists
};

// Both lists with ids and the version; URLs unmasked (the caller masks).
CatalogueSnapshot catalogueSnapshot();
EditOutcome addCatalogueCamera(std::uint64_t ifMatch, const CameraFields& fields);
// A URL whose password is "***" keeps the stored password, as long as its
// scheme, host and port are the stored URL's (else BadField, kRetypePassword).
EditOutcome patchCatalogueCamera(std::uint64_t ifMatch, const std::string& id, const CameraPatch& patch);
EditOutcome removeCatalogueCamera(std::uint64_t ifMatch, const std::string& id);
// The newest downloaded picture of that camera, "" if none.
std::string cameraPictureFile(const std::string& id);
// "" if no such camera.
std::string cameraUrlOf(const std::string& id);
// url with a password of "***" replaced by the stored password of camera
// id, as a patch would store it (for trying an edited URL before saving);
// url as it stands when there is no such camera or no "***". A URL of
// another scheme, host or port never gets the password: *problem is then
// kRetypePassword.
std::string urlWithStoredPassword(const std::string& id, const std::string& url, std::string* problem);
inline constexpr char kRetypePassword[]
    = "The password must be typed again for a new host: \"***\" keeps the stored password only for the same scheme, host and port";
// Called after every change with the new version, on the thread that made
// it, with no lock held. An empty function removes the listener.
void setCatalogueChangeListener(std::function<void(std::uint64_t version)> listener);

// The id of a camera with that URL: a keyed hash (16 hex digits) that stays
// the same across restarts and does not reveal the URL.
std::string catalogueIdOf(const std::string& url);
// Tests: the key is read from the settings store again, as after a restart.
void forgetCatalogueKeyForTesting();

// --- The scheduler's side.

// Takes the lists the scheduler read (and updated) at start-up; paths are
// where edits write them back. Publishes the catalogue and starts a new
// version. Replaces any catalogue installed before (tests).
void installCatalogue(std::unique_ptr<CameraList> active, std::unique_ptr<CameraList> inactive,
                      const std::string& activePath, const std::string& inactivePath);
// Drops the catalogue (shutdown, tests): edits are refused from here on.
void closeCatalogue();

// The active list under the catalogue lock, for as long as the reader lives.
// Keep it short: edits wait for it. Take no other catalogue call meanwhile.
class CatalogueReader {
public:
    CatalogueReader();
    ~CatalogueReader();
    CatalogueReader(const CatalogueReader&) = delete;
    CatalogueReader& operator=(const CatalogueReader&) = delete;

    // Empty when no catalogue is installed.
    const CameraList& active() const;
    // A number of the camera at index i that stays its own while it is in
    // the active list (the index moves when cameras before it are removed):
    // its download file is named after it.
    int fileNumberAt(unsigned int i) const;
    // The index of a camera added (or made active, or given a new URL)
    // since it was last handed out, in the order of the edits; -1 when
    // there is none. Such a camera goes out in the next turn.
    int nextNewCamera(const std::function<bool(int index)>& eligible) const;
    // The scheduler handed out the camera at index.
    void handedOut(int index);
    // The catalogue's version: a change of it means the lists changed.
    std::uint64_t version() const;
};
