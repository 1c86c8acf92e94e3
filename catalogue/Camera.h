// One catalogue entry: a camera's name, still-image URL, web page URL and
// longitude. The strings are owned copies without a length limit of their own.
// Not thread-safe; a camera belongs to the list that holds it.
#pragma once

enum Camera_Error_Code : int {
    CAM_SUCCESS = 0,
    CAM_OUT_OF_MEMORY = 2, // a string copy could not be allocated; that field and later ones are null
};

// Key of compare() and CameraList::sort(). Any other value compares every
// pair as equal.
enum Camera_Attribute : int {
    CAM_ATTR_NAME = 0, // ties broken by longitude
    CAM_ATTR_LONGITUDE = 1, // ties broken by name
};

// Any other value leaves a list unchanged when sorted.
enum Sort_Order : int {
    SORT_ASCENDING = 0,
    SORT_DESCENDING = 1,
};

class Camera {
public:
    // Copies name, URL and page URL in that order; a null argument is taken as "".
    Camera(const char* name, const char* url, const char* pageUrl, float longitude, Camera_Error_Code* err);
    Camera(const Camera* other, Camera_Error_Code* err);
    ~Camera();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The owned strings, not copies; null only after an out-of-memory copy.
    char* getName() const { return m_name; }
    char* getURL() const { return m_url; }
    char* getPageURL() const { return m_pageUrl; }
    float getLongitude() const { return m_longitude; }

    // Each replaces the old copy; false (and the old copy kept) when out of memory.
    bool setName(const char* name);
    bool setURL(const char* url);
    bool setPageURL(const char* pageUrl);
    void setLongitude(float longitude) { m_longitude = longitude; }

    // Byte-wise, case-sensitive: negative, zero or positive.
    int compareName(const Camera* other) const;
    // -1 below, +1 above, 0 otherwise (equal, or either is NaN).
    int compareLongitude(const Camera* other) const;
    int compare(const Camera* other, Camera_Attribute attr) const;

private:
    void setup(const char* name, const char* url, const char* pageUrl, float longitude, Camera_Error_Code* err);

    char* m_name = nullptr;
    char* m_url = nullptr;
    char* m_pageUrl = nullptr;
    float m_longitude = 0.0f;
};
