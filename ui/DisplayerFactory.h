// Makes the displayer of this platform.
#pragma once

class DesktopDisplayer;

class DisplayerFactory {
public:
    // A new DesktopDisplayerRoku; the caller owns it.
    static DesktopDisplayer* getDisplayer();
};
