// One-letter commands on standard input, turned into the same requests as
// the remote control: n (next camera), g<width> (grid width), s (save
// settings and position), h (usage text), r (camera health report), q (quit).
#pragma once

#include <cstdio>

// Thread entry: reads commands from in until q, end of input or a read
// error, echoing each line and its result to out. The argument is ignored;
// returns null. The usage text of h always goes to standard output.
void* handleConsole(void* unused = nullptr, FILE* in = stdin, FILE* out = stdout);

// Starts handleConsole on a detached thread of its own when standard input
// is open; true when the thread started.
bool startConsole();
