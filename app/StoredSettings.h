// Moving every stored setting between the process-wide globals and the
// settings store held in `prefs`.
#pragma once

// Creates the store into prefs (replacing any earlier one) and reads every
// stored setting into its global; a missing value leaves the global as it is,
// and a stored value out of range is ignored with a log line.
void loadPrefs();

// Writes every stored setting, the position (iiCurrent) and the saved camera
// list as one update, then replaces the store by a fresh one and reads it
// back, so that giStartIndex holds the saved position. Safe to call from
// several threads (console, shutdown): calls never overlap.
void savePrefs();

// Deletes the store (shutdown); waits for a savePrefs in progress.
void deletePrefs();
