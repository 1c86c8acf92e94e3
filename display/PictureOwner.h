// Which camera a download file's picture belongs to. File names come from
// numbers the catalogue hands out per run, so after a restart with another
// catalogue a name may have passed to a different camera: a picture is only
// ever shown or served under the camera whose record says it kept exactly
// those bytes.
#pragma once

#include "display/HealthRecord.h"

#include <string>

class SavedCamList;

// True when file holds the picture record kept: the record's file, with the
// record's content hash (a stream camera's likeness is no hash of the file:
// then the file must be no newer than the camera's last answer).
bool holdsKeptPicture(const HealthRecord& record, const std::string& file);

// Drops the entries of list whose file holds another camera's kept picture;
// for the restored list at start, before anything is composed from it.
// Returns how many were dropped. The caller holds the list's lock.
int dropForeignEntries(SavedCamList& list);
