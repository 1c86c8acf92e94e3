// Lists built from rows, read back as rows, and a working directory and log
// of the test's own.
#pragma once

#include "catalogue/CameraList.h"
#include "core/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

struct Row {
    std::string name, url, page;
    float longitude;
    // Longitudes compared by their bits: -0 and +0, and NaNs, told apart.
    bool operator==(const Row& o) const
    {
        return name == o.name && url == o.url && page == o.page && std::memcmp(&longitude, &o.longitude, sizeof longitude) == 0;
    }
};

inline void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{" << r.name << "|" << r.url << "|" << r.page << "|" << r.longitude << "}";
}

inline void addRows(CameraList& list, const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        Camera_Error_Code err;
        list.addCamera(new Camera(r.name.c_str(), r.url.c_str(), r.page.c_str(), r.longitude, &err));
    }
}

inline std::vector<Row> rowsOf(const CameraList& list)
{
    std::vector<Row> out;
    for (unsigned int i = 0; i < list.getSize(); i++) {
        const Camera* c = list.getCameraAt(i);
        out.push_back({ c->getName(), c->getURL(), c->getPageURL(), c->getLongitude() });
    }
    return out;
}

// The camera list file of rows, as the catalogue writes it.
inline std::string listFile(const std::vector<Row>& rows)
{
    std::string out = "1.000000\n";
    char lon[64];
    for (const Row& r : rows) {
        std::snprintf(lon, sizeof lon, "%f\n", static_cast<double>(r.longitude));
        out += r.name + "\n" + r.url + "\n" + r.page + "\n" + lon;
    }
    return out;
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the test inside a fresh working directory, with the log in a file there.
class InWorkDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(m_saved, sizeof m_saved), nullptr);
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        Log::resetForTesting();
        Log::setDestination(logPath().c_str());
    }
    void TearDown() override
    {
        Log::resetForTesting();
        EXPECT_EQ(chdir(m_saved), 0);
    }
    std::string logPath() const { return work.file("test.log"); }
    std::string logText() const { return slurp(logPath()); }

    TempDir work { "vistaro-update" };

private:
    char m_saved[4096];
};
