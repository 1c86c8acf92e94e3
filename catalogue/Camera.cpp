/*
 * Builds, changes, compares and frees catalogue entries that own their three strings as malloc'd
 * copies. Both constructors go through setup(), which reports a failed copy in err instead of
 * throwing. The setters share one helper that replaces a string, and compare() chains the two
 * single-key comparisons so that the second breaks ties of the first.
 */
#include "catalogue/Camera.h"

#include <cstdlib>
#include <cstring>

namespace {

// malloc'd copy, or null when out of memory.
char* copyString(const char* s)
{
    if (!s)
        s = "";
    // The terminator is counted, so "" still asks for one byte and a null result means out of
    // memory.
    size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

// The copy is made before the old string is freed, so value may point into the field itself, as in
// setName(getName()).
bool replaceString(char*& field, const char* value)
{
    char* copy = copyString(value);
    if (!copy)
        return false;
    std::free(field);
    field = copy;
    return true;
}

// A field left null by an out-of-memory copy compares as "".
const char* orEmpty(const char* s)
{
    return s ? s : "";
}

} // namespace

Camera::Camera(const char* name, const char* url, const char* pageUrl, float longitude, Camera_Error_Code* err)
{
    setup(name, url, pageUrl, longitude, err);
}

Camera::Camera(const Camera* other, Camera_Error_Code* err)
{
    if (!other) {
        setup("", "", "", 0.0f, err);
        return;
    }
    setup(other->m_name, other->m_url, other->m_pageUrl, other->m_longitude, err);
}

void Camera::setup(const char* name, const char* url, const char* pageUrl, float longitude, Camera_Error_Code* err)
{
    Camera_Error_Code result = CAM_SUCCESS;
    m_longitude = longitude;
    // Stop at the first failed copy: that field and the ones after it stay null.
    if (!(m_name = copyString(name)) || !(m_url = copyString(url)) || !(m_pageUrl = copyString(pageUrl)))
        result = CAM_OUT_OF_MEMORY;
    if (err)
        *err = result;
}

// free() ignores null, so an entry whose setup stopped halfway can be destroyed as well.
Camera::~Camera()
{
    std::free(m_name);
    std::free(m_url);
    std::free(m_pageUrl);
}

bool Camera::setName(const char* name)
{
    return replaceString(m_name, name);
}

bool Camera::setURL(const char* url)
{
    return replaceString(m_url, url);
}

bool Camera::setPageURL(const char* pageUrl)
{
    return replaceString(m_pageUrl, pageUrl);
}

int Camera::compareName(const Camera* other) const
{
    return std::strcmp(orEmpty(m_name), orEmpty(other->m_name));
}

// Returning the difference as an int would turn 10.4 against 10.0 into 0, a false tie.
int Camera::compareLongitude(const Camera* other) const
{
    if (m_longitude < other->m_longitude)
        return -1;
    if (m_longitude > other->m_longitude)
        return 1;
    return 0;
}

// By name, two cameras called "A" at longitudes 10 and 5 give 1, from the tie-break.
int Camera::compare(const Camera* other, Camera_Attribute attr) const
{
    int result = 0;
    if (attr == CAM_ATTR_NAME) {
        result = compareName(other);
        if (result == 0)
            result = compareLongitude(other);
    } else if (attr == CAM_ATTR_LONGITUDE) {
        result = compareLongitude(other);
        if (result == 0)
            result = compareName(other);
    }
    return result;
}
