// Keeps the font handler and the displayer alive while a download thread
// composes or shows a picture.
//
// Download threads are not joined at shutdown (one may be waiting on a slow
// camera for the whole download time-out), so the shutdown closes this gate
// instead: it waits for the threads inside to leave (a display hold ends
// within a second once bExit is set) and keeps every later one out.
#pragma once

// Enter before using the composition objects; false once the gate is closed.
bool enterPipeline();
void leavePipeline();

// Refuses new entries, then waits until nobody is inside.
void closePipeline();

// Tests only.
void reopenPipelineForTesting();
