/*
 * Runs each catalogue pass by building a short-lived algorithm over the shared lists and base URL,
 * then handing it the pass's remote list name and verify function. The passes do not call one
 * another, so the caller chooses which run and in what order. The verify functions at the end log
 * a count and accept.
 */
#include "update/CamListUpdater.h"

#include "core/Log.h"
#include "update/AddAlgorithm.h"
#include "update/DeleteAlgorithm.h"
#include "update/ModifyAlgorithm.h"

#include <cstdio>
#include <cstring>

// All three verify functions have one type, so swapped arguments would still compile.
CamListUpdater::CamListUpdater(CameraList* active, CameraList* inactive, VerifyFunc addVerify,
                               VerifyFunc modifyVerify, VerifyFunc deleteVerify, const char* baseURL)
    : m_active(active)
    , m_inactive(inactive)
    , m_addVerify(addVerify)
    , m_deleteVerify(deleteVerify)
    , m_modifyVerify(modifyVerify)
{
    // A base URL that does not fit is dropped rather than cut: a cut one
    // would name another place. The algorithms then refuse to download.
    m_baseURL[0] = '\0';
    // The terminator needs a byte: 255 characters fit, 256 leave the URL empty.
    if (baseURL && std::strlen(baseURL) < sizeof m_baseURL)
        std::strcpy(m_baseURL, baseURL);
}

void CamListUpdater::update(UpdateAlgorithm* algorithm, const char* remoteName, VerifyFunc verify)
{
    if (algorithm)
        algorithm->ProcessCameraList(remoteName, verify);
}

void CamListUpdater::updateAdds()
{
    AddAlgorithm algorithm(m_active, m_inactive, m_baseURL);
    update(&algorithm, "addlist.dat", m_addVerify);
}

void CamListUpdater::updateModifies()
{
    ModifyAlgorithm algorithm(m_active, m_inactive, m_baseURL);
    update(&algorithm, "modifylist.dat", m_modifyVerify);
}

void CamListUpdater::updateDeletes()
{
    DeleteAlgorithm algorithm(m_active, m_inactive, m_baseURL);
    update(&algorithm, "removelist.dat", m_deleteVerify);
}

bool GenericVerifyFunc(const char* what, int count)
{
    char line[256];
    // Text beyond 255 characters is cut, and a null name prints as empty; DeleteVerifyFunc(3) logs
    // "3 removes".
    std::snprintf(line, sizeof line, "%d %s\n", count, what ? what : "");
    Log::write(line);
    return true;
}

bool AddVerifyFunc(int count)
{
    return GenericVerifyFunc("adds", count);
}

bool ModifyVerifyFunc(int count)
{
    return GenericVerifyFunc("modifies", count);
}

bool DeleteVerifyFunc(int count)
{
    return GenericVerifyFunc("removes", count);
}
