#include "app/CatalogueService.h"

#include "catalogue/CameraList.h"
#include "catalogue/SavedCamList.h"
#include "core/Globals.h"
#include "core/LockGuard.h"
#include "core/Log.h"
#include "core/Sha256.h"
#include "display/CameraUrl.h"
#include "display/CatalogueGate.h"
#include "display/HealthStore.h"
#include "display/HealthText.h"
#include "display/PictureOwner.h"
#include "display/SlotSignal.h"
#include "net/WebAddress.h"
#include "platform/CascadeSettings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// Longest name or page line the list file reads back whole.
constexpr std::size_t kMaxLineBytes = 1022;

// The key of the camera ids, kept with the settings.
const char* const kKeySection = "net.vistaro.Vistaro";
// Section and name together locate the stored key. Change either and `idKey` finds nothing there
// and makes a new key, so ids handed out earlier stop matching.
const char* const kKeyName = "Catalogue/Camera Id Key";

// `ids[i]` belongs to the camera at index i of `cameras`, and in the active list so does
// `fileNumbers[i]`. An insertion or removal therefore has to touch them all inside the same
// `commit`. `cameras` starts as an empty list rather than null, so a default state can be read
// like a loaded one.
struct ListState {
    std::unique_ptr<CameraList> cameras = std::make_unique<CameraList>();
    std::vector<std::string> ids;
    std::vector<int> fileNumbers; // active list only
    std::string path;
    const char* fileName = ""; // for messages
    const char* writeError = ""; // the viewer's own log line
    std::string notWhole; // why edits may not rewrite the file; "" when they may
};

// The lock order is `edits` before `lock`. Code holding `edits` may read the lists and the version
// without `lock`, because whoever changes those holds both. `keyLock` and `listenerLock` guard
// unrelated data and are not taken while `lock` is held.
struct Catalogue {
    // Guards the lists, the version and the queue of new cameras for
    // readers; changed only by an edit holding `edits` as well.
    std::mutex lock;
    // One edit at a time; held while a list file is written.
    std::mutex edits;
    // While this is false, edits are refused, readers get an empty list and `wantedByCatalogue`
    // accepts any URL.
    bool installed = false;
    ListState active, inactive;
    std::uint64_t version = 0;
    // Only counts up between two installs, so a removed camera's number is not given to another.
    // With cameras 0, 1, 2, removing index 1 leaves 0, 2, and the next camera added gets 3, which
    // makes 0, 2, 3.
    int nextFileNumber = 0;
    std::vector<int> fresh; // file numbers of active cameras to hand out next
    std::unordered_map<std::string, int> activeUrls; // how many active cameras have each URL

    std::mutex listenerLock;
    std::function<void(std::uint64_t)> listener;

    std::mutex keyLock;
    std::string key;
};

// Never destroyed: download threads may outlive the end of main.
Catalogue& cat()
{
    static Catalogue* c = new Catalogue;
    return *c;
}

// Gives `CatalogueReader::active` something to refer to when no catalogue is installed.
const CameraList& emptyList()
{
    static CameraList* empty = new CameraList;
    return *empty;
}

// Two lowercase digits per byte, high half first: 0xa7 becomes "a7".
std::string hex(const unsigned char* bytes, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Turns 32 random bytes into 64 hex digits. `getrandom` may deliver fewer bytes than asked or be
// interrupted by a signal, so the loop goes on from the bytes it already has.
std::string randomKey()
{
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            continue;
        got += static_cast<std::size_t>(n);
    }
    return hex(bytes, sizeof bytes);
}

// Loads the key on the first call and answers from memory afterwards. `keyLock` is held through
// the whole load, so two threads starting together cannot each make a key of their own.
const std::string& idKey()
{
    Catalogue& c = cat();
    std::lock_guard<std::mutex> hold(c.keyLock);
    if (!c.key.empty())
        return c.key;
    CascadeSettings store { CascadeString(kKeySection) };
    if (store.IsUsable() && !store.SectionExists())
        store.CreateSection();
    CascadeString stored;
    // A stored value shorter than 32 characters counts as no key and is replaced below.
    if (store.ReadStringValue(CascadeString(kKeyName), stored) && stored.GetLength() >= 32) {
        c.key = stored.c_str();
        return c.key;
    }
    // Set in memory before the store is tried, so a failed write still leaves the ids steady for
    // the rest of this run.
    c.key = randomKey();
    if (!store.WriteStringValue(CascadeString(kKeyName), CascadeString(c.key.c_str())))
        Log::write("The settings store cannot keep the camera id key: camera ids change at the next start");
    return c.key;
}

std::string idFor(const std::string& text)
{
    const std::string digest = Sha256::hmac(idKey(), text);
    return hex(reinterpret_cast<const unsigned char*>(digest.data()), 8);
}

// Building a std::string from a null pointer is undefined, so null becomes "" here.
const char* text(const char* s)
{
    return s ? s : "";
}

// Ids of both lists: the URL's id, and for the n-th repeat of a URL (files
// edited by hand may hold one twice) the id of the URL and n.
void assignIds(ListState& active, ListState& inactive)
{
    // One counter runs through both lists, active first. A URL u that is active and also inactive
    // gets the id of u for the active camera and the id of "u\n1" for the inactive one.
    std::unordered_map<std::string, int> seen;
    for (ListState* list : { &active, &inactive }) {
        list->ids.clear();
        for (unsigned int i = 0; i < list->cameras->getSize(); ++i) {
            std::string url = text(list->cameras->getCameraAt(i)->getURL());
            int n = seen[url]++;
            list->ids.push_back(idFor(n == 0 ? url : url + "\n" + std::to_string(n)));
        }
    }
}

std::string notWholeReason(const ListState& list, const CameraList::ReadReport& report)
{
    using RO = CameraList::ReadOutcome;
    // A missing file has no content to lose, so edits may create it just as they may rewrite one
    // read whole.
    if (report.outcome == RO::Whole || report.outcome == RO::Missing)
        return "";
    std::string why = std::string(list.fileName) + " " + CameraList::describe(report.outcome);
    if (report.outcome == RO::Partial && report.line > 0)
        why += " (from line " + std::to_string(report.line) + ")";
    if (report.outcome == RO::Unreadable && report.error != 0)
        why += std::string(" (") + std::strerror(report.error) + ")";
    return why + ": edits do not rewrite it, so that nothing in it is lost; correct the file and restart the viewer";
}

// Counts afresh instead of adjusting, so a URL listed twice keeps its entry when one of the two
// cameras goes. The caller holds `lock`, since `wantedByCatalogue` reads the map from other
// threads.
void rebuildActiveUrls(Catalogue& c)
{
    c.activeUrls.clear();
    for (unsigned int i = 0; i < c.active.cameras->getSize(); ++i)
        ++c.activeUrls[text(c.active.cameras->getCameraAt(i)->getURL())];
}

// Takes `lock` itself, so a thread that holds a `CatalogueReader` would deadlock by calling it.
bool wantedByCatalogue(const std::string& url)
{
    Catalogue& c = cat();
    std::lock_guard<std::mutex> hold(c.lock);
    return !c.installed || c.activeUrls.count(url) > 0;
}

std::vector<CameraRef> refsOf(const CameraList& list)
{
    std::vector<CameraRef> refs;
    refs.reserve(list.getSize());
    for (unsigned int i = 0; i < list.getSize(); ++i) {
        const Camera* camera = list.getCameraAt(i);
        refs.push_back({ text(camera->getName()), text(camera->getURL()), camera->getLongitude() });
    }
    return refs;
}

// A longitude as the person typed it: the float the list holds, to the
// seven digits a float carries (-122.42, not -122.41999816894531).
double shownLongitude(float longitude)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(longitude));
    return std::strtod(text, nullptr);
}

std::uint64_t clockVersion()
{
    using namespace std::chrono;
    // Microseconds of the wall clock: a version handed out before a restart
    // is below every version after it.
    return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Where a camera is: its list and index.
struct Place {
    // Null when `find` matched nothing, which callers must test before using `index`. Both fields
    // hold only until the next commit, so the caller keeps `edits` or `lock` while it uses them.
    ListState* list = nullptr;
    unsigned int index = 0;
};

Place find(Catalogue& c, const std::string& id)
{
    for (ListState* list : { &c.active, &c.inactive })
        for (unsigned int i = 0; i < list->ids.size(); ++i)
            if (list->ids[i] == id)
                return { list, i };
    return {};
}

// A camera of either list, other than `except`, with that URL.
const Camera* cameraWithUrl(Catalogue& c, const std::string& url, const Camera* except)
{
    // URLs are compared byte for byte, and a null `except` leaves no camera out. The pointer
    // returned belongs to the list and dies when `commit` replaces that list.
    for (ListState* list : { &c.active, &c.inactive })
        for (unsigned int i = 0; i < list->cameras->getSize(); ++i) {
            const Camera* camera = list->cameras->getCameraAt(i);
            if (camera != except && url == text(camera->getURL()))
                return camera;
        }
    return nullptr;
}

// A name or page line the list file can hold.
std::string lineProblem(const char* field, const std::string& value)
{
    if (value.size() > kMaxLineBytes)
        return std::string(field) + " longer than " + std::to_string(kMaxLineBytes) + " bytes";
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto at = [&](std::size_t k) { return k < value.size() ? static_cast<unsigned char>(value[k]) : 0; };
        unsigned char ch = at(i);
        // C0 and DEL; C1 (U+0080-U+009F: C2 80-C2 9F); the bidirectional
        // embeddings, overrides and isolates (U+202A-U+202E: E2 80 AA-AE,
        // U+2066-U+2069: E2 81 A6-A9), which make a name read as another.
        bool control = ch < 0x20 || ch == 0x7f || (ch == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F)
            || (ch == 0xE2 && at(i + 1) == 0x80 && at(i + 2) >= 0xAA && at(i + 2) <= 0xAE)
            || (ch == 0xE2 && at(i + 1) == 0x81 && at(i + 2) >= 0xA6 && at(i + 2) <= 0xA9);
        if (control)
            return std::string(field) + " holds a line break or another control character";
    }
    return "";
}

// A camera's web page: empty, or an http or https address (a link the page
// opens; never javascript: or data:).
std::string pageProblem(const std::string& page)
{
    std::string problem = lineProblem("Web page", page);
    if (!problem.empty() || page.empty())
        return problem;
    std::size_t end = page.find("://");
    std::string scheme = end == std::string::npos ? "" : page.substr(0, end);
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0)
        return "Web page must be an http:// or https:// address";
    return "";
}

std::string nameProblem(const std::string& name)
{
    // An empty name is caught here as well, because the search then also ends in npos.
    if (name.find_first_not_of(" \t") == std::string::npos)
        return "A camera needs a name";
    return lineProblem("Name", name);
}

std::string longitudeProblem(double longitude)
{
    // NaN fails both range comparisons and would slip through them, hence the separate finite
    // test. Both -180 and 180 are accepted.
    if (!std::isfinite(longitude) || longitude < -180 || longitude > 180)
        return "Longitude must be a number from -180 to 180";
    return "";
}

std::string urlProblem(const std::string& url)
{
    std::string problem = cameraUrlProblem(url);
    return problem.empty() ? "" : "Image URL: " + problem;
}

// The user-info of a URL's authority, split: [start, colon) is the user,
// (colon, at) the password. Found as the mask finds it.
struct UserInfo {
    // `at` and `colon` stay npos when there is no user-info or no password. `start` is set either
    // way, so it says nothing about whether a user is present.
    std::size_t start = 0, colon = std::string::npos, at = std::string::npos;
    bool present() const { return at != std::string::npos; }
    bool hasPassword() const { return colon != std::string::npos; }
};

UserInfo userInfoOf(const std::string& url)
{
    UserInfo info;
    std::size_t scheme = url.find("://");
    info.start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = url.find_first_of("/?#", info.start);
    if (end == std::string::npos)
        end = url.size();
    // Takes the last '@' inside the authority, so a password may itself hold one, while an '@' in
    // the path or query does not count. The test for 0 keeps `end - 1` from wrapping round on an
    // empty URL.
    std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < info.start || at >= end)
        return info;
    info.at = at;
    std::size_t colon = url.find(':', info.start);
    if (colon != std::string::npos && colon < at)
        info.colon = colon;
    return info;
}

// Scheme, host and port, the same when written in other case.
bool sameOrigin(const std::string& a, const std::string& b)
{
    WebAddress x, y;
    if (!parseWebAddress(a.c_str(), &x) || !parseWebAddress(b.c_str(), &y))
        return false;
    return strcasecmp(x.scheme.c_str(), y.scheme.c_str()) == 0 && strcasecmp(x.host.c_str(), y.host.c_str()) == 0
        && x.port == y.port;
}

// A URL whose password is "***" (as the masked URL shows it) takes the
// stored URL's password, or none when the stored URL had none. The stored
// password goes only where it went before: to another scheme, host or port
// it must be typed again (*problem says so, and url is returned as given).
std::string withStoredPassword(const std::string& url, const std::string& stored, std::string* problem)
{
    UserInfo given = userInfoOf(url);
    if (!given.present() || !given.hasPassword() || url.compare(given.colon + 1, given.at - given.colon - 1, "***") != 0)
        return url;
    UserInfo old = userInfoOf(stored);
    std::string password;
    if (old.present() && old.hasPassword()) {
        if (!sameOrigin(url, stored)) {
            *problem = kRetypePassword;
            return url;
        }
        password = stored.substr(old.colon, old.at - old.colon); // with its colon
    }
    return url.substr(0, given.colon) + password + url.substr(given.at);
}

EditOutcome outcome(EditResult result, std::string message, std::uint64_t version, std::string id = "")
{
    EditOutcome out;
    out.result = result;
    out.message = std::move(message);
    out.version = version;
    out.id = std::move(id);
    return out;
}

// Before an edit, under `edits`: the refusals every edit shares.
bool refused(Catalogue& c, std::uint64_t ifMatch, EditOutcome& out)
{
    // Callers must keep `edits` from this test to their commit, or the version could move in
    // between. If a caller last saw version 41 and another edit has since made it 42, the caller
    // is refused and told 42.
    if (!c.installed) {
        out = outcome(EditResult::Stale, "The catalogue is not loaded yet", 0);
        return true;
    }
    if (ifMatch != c.version) {
        out = outcome(EditResult::Stale,
                      "The catalogue changed: version " + std::to_string(ifMatch) + " is not the current version "
                          + std::to_string(c.version),
                      c.version);
        return true;
    }
    return false;
}

bool notWhole(Catalogue& c, const ListState& list, EditOutcome& out)
{
    if (list.notWhole.empty())
        return false;
    out = outcome(EditResult::NotWhole, list.notWhole, c.version);
    return true;
}

bool writeList(const ListState& list, const CameraList& cameras)
{
    if (cameras.write(list.path.c_str()) == 0)
        return true;
    Log::write(list.writeError);
    return false;
}

std::unique_ptr<CameraList> copyOf(const CameraList& list)
{
    return std::make_unique<CameraList>(&list);
}

std::unique_ptr<CameraList> copyWithout(const CameraList& list, unsigned int index)
{
    // The index is one of the original list. It fits the copy because nothing has been removed
    // from that yet.
    auto copy = copyOf(list);
    copy->removeCameraAt(index);
    return copy;
}

// Under `edits`, outside `lock`: what the running viewer drops when a URL
// leaves the catalogue (or the active list): its grid entries, and, gone
// from both lists, its health record.
void forgetUrl(const std::string& url, bool stillInCatalogue)
{
    {
        // The inner block releases `mutexSavedCams` before the health store is touched, so the two
        // are not held together from here.
        LockGuard hold(mutexSavedCams);
        if (pSavedCams)
            pSavedCams->removeEntriesFor(url.c_str());
    }
    if (!stillInCatalogue)
        cameraHealth().remove(url);
}

// After a change, with no lock held.
void announce(std::uint64_t version)
{
    // A new camera goes out in the next turn: wake the scheduler.
    signalSlotFree();
    Catalogue& c = cat();
    std::function<void(std::uint64_t)> listener;
    {
        std::lock_guard<std::mutex> hold(c.listenerLock);
        // Called from a copy, so the listener may itself replace the listener without deadlock.
        // One replaced at this moment can still receive this last call.
        listener = c.listener;
    }
    if (listener)
        listener(version);
}

// Under `edits`: makes the new state current under `lock`.
std::vector<CameraRef> commit(Catalogue& c, const std::function<void()>& change)
{
    // `change` swaps cameras, ids, file numbers and queue in one go, so a reader sees the old
    // state or the new one, not a mix. It runs with `lock` held and must not take it again. It
    // frees the replaced list, so Camera pointers into that list must not be used afterwards.
    std::lock_guard<std::mutex> hold(c.lock);
    change();
    rebuildActiveUrls(c);
    icCams = static_cast<int>(c.active.cameras->getSize());
    ++c.version;
    return refsOf(*c.active.cameras);
}

// The index moves back past a camera removed before it, so the camera it
// pointed at stays the next one.
void removedFromActiveAt(unsigned int index)
{
    int cur = iiCurrent.load();
    // With the index at 5, removing camera 2 moves it to 4, while removing camera 5 or 6 leaves it
    // alone. A failed exchange reloads `cur`, so the comparison is made again if another thread
    // moved the index meanwhile.
    while (static_cast<int>(index) < cur && !iiCurrent.compare_exchange_weak(cur, cur - 1)) { }
}

void dropFresh(Catalogue& c, int fileNumber)
{
    // Erases every occurrence, because a number can be queued twice: once when the camera is added
    // and again when it gets a new URL before it was handed out.
    c.fresh.erase(std::remove(c.fresh.begin(), c.fresh.end(), fileNumber), c.fresh.end());
}

bool inCatalogue(Catalogue& c, const std::string& url)
{
    return cameraWithUrl(c, url, nullptr) != nullptr;
}

} // namespace

std::string catalogueIdOf(const std::string& url)
{
    return idFor(url);
}

void forgetCatalogueKeyForTesting()
{
    Catalogue& c = cat();
    std::lock_guard<std::mutex> hold(c.keyLock);
    // `idKey` takes an empty key to mean not loaded yet.
    c.key.clear();
}

CatalogueSnapshot catalogueSnapshot()
{
    Catalogue& c = cat();
    CatalogueSnapshot snap;
    // Held for the whole copy, so the ids, the cameras and the version in the snapshot belong
    // together.
    std::lock_guard<std::mutex> hold(c.lock);
    snap.version = c.version;
    for (const ListState* list : { &c.active, &c.inactive }) {
        auto& out = list == &c.active ? snap.active : snap.inactive;
        out.reserve(list->cameras->getSize());
        for (unsigned int i = 0; i < list->cameras->getSize(); ++i) {
            const Camera* camera = list->cameras->getCameraAt(i);
            out.push_back({ list->ids[i], text(camera->getName()), text(camera->getURL()), text(camera->getPageURL()),
                            shownLongitude(camera->getLongitude()), list == &c.active });
        }
    }
    return snap;
}

EditOutcome addCatalogueCamera(std::uint64_t ifMatch, const CameraFields& fields)
{
    Catalogue& c = cat();
    std::unique_lock<std::mutex> editing(c.edits);
    EditOutcome out;
    if (refused(c, ifMatch, out))
        return out;
    for (const std::string& problem : { nameProblem(fields.name), urlProblem(fields.url),
                                        pageProblem(fields.page), longitudeProblem(fields.longitude) })
        if (!problem.empty())
            return outcome(EditResult::BadField, problem, c.version);
    if (const Camera* same = cameraWithUrl(c, fields.url, nullptr))
        return outcome(EditResult::BadField,
                       std::string("A camera with this image URL is already in the catalogue: ") + text(same->getName()),
                       c.version);
    ListState& list = fields.active ? c.active : c.inactive;
    if (notWhole(c, list, out))
        return out;

    auto next = copyOf(*list.cameras);
    Camera_Error_Code err = CAM_SUCCESS;
    auto* camera = new (std::nothrow) Camera(fields.name.c_str(), fields.url.c_str(), fields.page.c_str(),
                                             static_cast<float>(fields.longitude), &err);
    if (!camera || err != CAM_SUCCESS || !next->addCamera(camera)) {
        if (camera && err != CAM_SUCCESS)
            delete camera;
        return outcome(EditResult::WriteFailed, "Out of memory", c.version);
    }
    if (!writeList(list, *next))
        return outcome(EditResult::WriteFailed, list.writeError, c.version);

    std::string id = idFor(fields.url);
    std::vector<CameraRef> refs = commit(c, [&] {
        list.cameras = std::move(next);
        list.ids.push_back(id);
        if (&list == &c.active) {
            list.fileNumbers.push_back(c.nextFileNumber);
            c.fresh.push_back(c.nextFileNumber++);
        }
    });
    std::uint64_t version = c.version;
    // Published in the order of the edits.
    publishCatalogue(refs);
    editing.unlock();
    announce(version);
    return outcome(EditResult::Ok, "", version, id);
}

EditOutcome patchCatalogueCamera(std::uint64_t ifMatch, const std::string& id, const CameraPatch& patch)
{
    Catalogue& c = cat();
    std::unique_lock<std::mutex> editing(c.edits);
    EditOutcome out;
    if (refused(c, ifMatch, out))
        return out;
    Place place = find(c, id);
    if (!place.list)
        return outcome(EditResult::NotFound, "No camera with the id " + id, c.version);
    ListState& from = *place.list;
    const Camera* old = from.cameras->getCameraAt(place.index);
    const std::string oldUrl = text(old->getURL());

    std::string name = patch.name.value_or(text(old->getName()));
    std::string retype;
    std::string url = patch.url ? withStoredPassword(*patch.url, oldUrl, &retype) : oldUrl;
    if (!retype.empty())
        return outcome(EditResult::BadField, retype, c.version);
    std::string page = patch.page.value_or(text(old->getPageURL()));
    double longitude = patch.longitude.value_or(old->getLongitude());
    bool wasActive = &from == &c.active;
    bool active = patch.active.value_or(wasActive);
    std::vector<std::string> problems;
    if (patch.name)
        problems.push_back(nameProblem(name));
    if (patch.url)
        problems.push_back(urlProblem(url));
    if (patch.page)
        problems.push_back(pageProblem(page));
    if (patch.longitude)
        problems.push_back(longitudeProblem(longitude));
    for (const std::string& problem : problems)
        if (!problem.empty())
            return outcome(EditResult::BadField, problem, c.version);
    bool newUrl = url != oldUrl;
    if (newUrl)
        if (const Camera* same = cameraWithUrl(c, url, old))
            return outcome(EditResult::BadField,
                           std::string("A camera with this image URL is already in the catalogue: ")
                               + text(same->getName()),
                           c.version);
    ListState& to = active ? c.active : c.inactive;
    if (notWhole(c, from, out) || notWhole(c, to, out))
        return out;

    Camera_Error_Code err = CAM_SUCCESS;
    auto* changed = new (std::nothrow)
        Camera(name.c_str(), url.c_str(), page.c_str(), static_cast<float>(longitude), &err);
    if (!changed || err != CAM_SUCCESS) {
        delete changed;
        return outcome(EditResult::WriteFailed, "Out of memory", c.version);
    }
    std::string newId = newUrl ? idFor(url) : id;
    std::unique_ptr<CameraList> nextFrom, nextTo;
    if (&to == &from) {
        nextFrom = copyOf(*from.cameras);
        Camera* in = nextFrom->getCameraAt(place.index);
        bool ok = in->setName(name.c_str()) && in->setURL(url.c_str()) && in->setPageURL(page.c_str());
        in->setLongitude(static_cast<float>(longitude));
        delete changed;
        if (!ok)
            return outcome(EditResult::WriteFailed, "Out of memory", c.version);
        nextFrom->markChanged();
        if (!writeList(from, *nextFrom))
            return outcome(EditResult::WriteFailed, from.writeError, c.version);
    } else {
        // The list it joins first: a crash between the two writes leaves
        // the camera in both lists rather than in none.
        nextTo = copyOf(*to.cameras);
        if (!nextTo->addCamera(changed))
            return outcome(EditResult::WriteFailed, "Out of memory", c.version);
        nextFrom = copyWithout(*from.cameras, place.index);
        if (!writeList(to, *nextTo))
            return outcome(EditResult::WriteFailed, to.writeError, c.version);
        if (!writeList(from, *nextFrom)) {
            // Put the first file back as it was.
            if (!writeList(to, *to.cameras))
                Log::write("The catalogue files disagree: a camera is in both lists");
            return outcome(EditResult::WriteFailed, from.writeError, c.version);
        }
    }

    std::vector<CameraRef> refs = commit(c, [&] {
        if (&to == &from) {
            from.cameras = std::move(nextFrom);
            from.ids[place.index] = newId;
            if (wasActive && newUrl)
                c.fresh.push_back(from.fileNumbers[place.index]);
            return;
        }
        from.cameras = std::move(nextFrom);
        to.cameras = std::move(nextTo);
        from.ids.erase(from.ids.begin() + place.index);
        to.ids.push_back(newId);
        if (wasActive) {
            dropFresh(c, from.fileNumbers[place.index]);
            from.fileNumbers.erase(from.fileNumbers.begin() + place.index);
            removedFromActiveAt(place.index);
        } else {
            to.fileNumbers.push_back(c.nextFileNumber);
            c.fresh.push_back(c.nextFileNumber++);
        }
    });
    std::uint64_t version = c.version;
    // The old picture leaves the grid when the URL changed or the camera
    // is no longer shown.
    if (newUrl || (wasActive && !active))
        forgetUrl(oldUrl, !newUrl || inCatalogue(c, oldUrl));
    // Published in the order of the edits.
    publishCatalogue(refs);
    editing.unlock();
    announce(version);
    return outcome(EditResult::Ok, "", version, newId);
}

EditOutcome removeCatalogueCamera(std::uint64_t ifMatch, const std::string& id)
{
    Catalogue& c = cat();
    std::unique_lock<std::mutex> editing(c.edits);
    EditOutcome out;
    if (refused(c, ifMatch, out))
        return out;
    Place place = find(c, id);
    if (!place.list)
        return outcome(EditResult::NotFound, "No camera with the id " + id, c.version);
    ListState& list = *place.list;
    if (notWhole(c, list, out))
        return out;
    // Copied now, because the commit frees the camera it is read from.
    std::string url = text(list.cameras->getCameraAt(place.index)->getURL());
    auto next = copyWithout(*list.cameras, place.index);
    if (!writeList(list, *next))
        return outcome(EditResult::WriteFailed, list.writeError, c.version);

    bool wasActive = &list == &c.active;
    std::vector<CameraRef> refs = commit(c, [&] {
        list.cameras = std::move(next);
        list.ids.erase(list.ids.begin() + place.index);
        if (wasActive) {
            // As in a move, the number has to be read for the queue before its entry is erased.
            dropFresh(c, list.fileNumbers[place.index]);
            list.fileNumbers.erase(list.fileNumbers.begin() + place.index);
            removedFromActiveAt(place.index);
        }
    });
    std::uint64_t version = c.version;
    // Asked after the commit, so the removed camera itself is no longer counted and only a repeat
    // of the URL keeps the health record.
    forgetUrl(url, inCatalogue(c, url));
    // Published in the order of the edits.
    publishCatalogue(refs);
    editing.unlock();
    announce(version);
    return outcome(EditResult::Ok, "", version, id);
}

std::string cameraUrlOf(const std::string& id)
{
    Catalogue& c = cat();
    std::lock_guard<std::mutex> hold(c.lock);
    Place place = find(c, id);
    return place.list ? text(place.list->cameras->getCameraAt(place.index)->getURL()) : "";
}

std::string urlWithStoredPassword(const std::string& id, const std::string& url, std::string* problem)
{
    std::string stored = cameraUrlOf(id);
    return stored.empty() ? url : withStoredPassword(url, stored, problem);
}

std::string cameraPictureFile(const std::string& id)
{
    std::string url = cameraUrlOf(id);
    if (url.empty())
        return "";
    auto usable = [](const std::string& file) {
        struct stat st { };
        return !file.empty() && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    };
    std::string file;
    // Only a file that still holds the camera's own picture: its number may
    // have passed to another camera since.
    if (auto record = cameraHealth().find(url); record && usable(record->pictureFile) && holdsKeptPicture(*record, record->pictureFile))
        file = record->pictureFile;
    if (file.empty()) {
        char key[SavedCamList::kFieldSize];
        std::snprintf(key, sizeof key, "%s", url.c_str());
        LockGuard hold(mutexSavedCams);
        for (int i = 0; pSavedCams && i < pSavedCams->size() && file.empty(); ++i)
            if (std::strcmp(pSavedCams->getURL(i), key) == 0 && usable(pSavedCams->getFilename(i)))
                file = pSavedCams->getFilename(i);
    }
    if (!file.empty() && file[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            file = std::string(cwd) + "/" + file;
    }
    return file;
}

void setCatalogueChangeListener(std::function<void(std::uint64_t version)> listener)
{
    Catalogue& c = cat();
    std::lock_guard<std::mutex> hold(c.listenerLock);
    c.listener = std::move(listener);
}

void installCatalogue(std::unique_ptr<CameraList> active, std::unique_ptr<CameraList> inactive,
                      const std::string& activePath, const std::string& inactivePath)
{
    Catalogue& c = cat();
    if (!active)
        active = std::make_unique<CameraList>();
    if (!inactive)
        inactive = std::make_unique<CameraList>();
    ListState a, i;
    a.fileName = "image.dat";
    a.writeError = "Error writing active camera list.";
    i.fileName = "inactive.dat";
    i.writeError = "Error writing inactive camera list.";
    // Needs `fileName`, set above, for its message, and has to read the report before the list is
    // moved away below.
    a.notWhole = notWholeReason(a, active->lastRead());
    i.notWhole = notWholeReason(i, inactive->lastRead());
    a.path = activePath;
    i.path = inactivePath;
    a.cameras = std::move(active);
    i.cameras = std::move(inactive);
    assignIds(a, i);
    // At the start a camera's file number equals its index; the two part only when an earlier
    // camera is removed.
    for (unsigned int k = 0; k < a.cameras->getSize(); ++k)
        a.fileNumbers.push_back(static_cast<int>(k));

    std::vector<CameraRef> refs;
    std::uint64_t version;
    {
        // Waits for a running edit to finish, so that edit cannot commit into the lists installed
        // here.
        std::lock_guard<std::mutex> editing(c.edits);
        std::lock_guard<std::mutex> hold(c.lock);
        c.active = std::move(a);
        c.inactive = std::move(i);
        c.nextFileNumber = static_cast<int>(c.active.cameras->getSize());
        c.fresh.clear();
        rebuildActiveUrls(c);
        // Adding one keeps the version rising even if the clock was set back: with 500 in use and
        // a clock value of 300, the new version is 501.
        c.version = std::max(clockVersion(), c.version + 1);
        c.installed = true;
        version = c.version;
        icCams = static_cast<int>(c.active.cameras->getSize());
        refs = refsOf(*c.active.cameras);
    }
    setCameraWantedCheck(wantedByCatalogue);
    publishCatalogue(refs);
    std::function<void(std::uint64_t)> listener;
    {
        std::lock_guard<std::mutex> hold(c.listenerLock);
        listener = c.listener;
    }
    if (listener)
        listener(version);
}

void closeCatalogue()
{
    Catalogue& c = cat();
    setCameraWantedCheck(nullptr);
    std::lock_guard<std::mutex> editing(c.edits);
    std::lock_guard<std::mutex> hold(c.lock);
    c.installed = false;
    // Fresh states free the cameras but leave empty lists behind instead of null. The version is
    // kept, so that a later install starts above it.
    c.active = ListState {};
    c.inactive = ListState {};
    c.fresh.clear();
    c.activeUrls.clear();
}

CatalogueReader::CatalogueReader()
{
    // Held until the destructor runs, which must be on the same thread, as std::mutex requires.
    // The mutex is not recursive, so a catalogue call that takes `lock` would deadlock while the
    // reader lives.
    cat().lock.lock();
}

CatalogueReader::~CatalogueReader()
{
    cat().lock.unlock();
}

const CameraList& CatalogueReader::active() const
{
    Catalogue& c = cat();
    return c.installed ? *c.active.cameras : emptyList();
}

int CatalogueReader::fileNumberAt(unsigned int i) const
{
    Catalogue& c = cat();
    // Falls back to the index itself when nothing is installed or i is past the end.
    return c.installed && i < c.active.fileNumbers.size() ? c.active.fileNumbers[i] : static_cast<int>(i);
}

int CatalogueReader::nextNewCamera(const std::function<bool(int index)>& eligible) const
{
    Catalogue& c = cat();
    // Goes through the queue oldest first and turns each number into its present index: with file
    // numbers 0, 2, 3 and 3 queued, the result is index 2. A camera that `eligible` rejects stays
    // queued for a later turn. `eligible` runs under `lock` and must not take it.
    for (int number : c.fresh) {
        auto at = std::find(c.active.fileNumbers.begin(), c.active.fileNumbers.end(), number);
        if (at == c.active.fileNumbers.end())
            continue;
        int index = static_cast<int>(at - c.active.fileNumbers.begin());
        if (eligible(index))
            return index;
    }
    return -1;
}

std::uint64_t CatalogueReader::version() const
{
    return cat().version;
}

void CatalogueReader::handedOut(int index)
{
    Catalogue& c = cat();
    // This changes the queue under the reader's `lock` alone, without `edits`, so an edit may
    // touch the queue only inside its commit. An index out of range is ignored.
    if (index >= 0 && static_cast<std::size_t>(index) < c.active.fileNumbers.size())
        dropFresh(c, c.active.fileNumbers[static_cast<std::size_t>(index)]);
}
