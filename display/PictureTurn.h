// At most one decoded or composed picture in memory at a time. A download
// slot takes the turn before it decodes its picture (or composes a grid)
// and gives it back once the picture is on screen, before the hold: so the
// next picture is still made while this one is held on screen, but never
// beside another one still on its way (a 1080p picture is 6 MiB of planes).
#pragma once

class PictureTurn {
public:
    // Waits for the turn; at a shutdown request it stops waiting and
    // held() is false.
    PictureTurn();
    ~PictureTurn(); // gives the turn back if still held
    PictureTurn(const PictureTurn&) = delete;
    PictureTurn& operator=(const PictureTurn&) = delete;

    bool held() const { return m_held; }
    void release();

private:
    bool m_held = false;
};
