// Names of the files the viewer keeps in its working directory beside the
// catalogue and the downloads.
#pragma once

// The prepared picture file: written by the display step (replaced whole),
// shown by the main window and the desktop displayer, shown again at the
// next start.
inline constexpr char kPreparedPicture[] = "tmp-full.img";
