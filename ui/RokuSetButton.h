// A text button wearing the wide text-button pictures. Buttons of index
// 0, 1, 2 stand in a column 10 pixels apart; a box holding one moves it
// afterwards. It refuses every key, leaving it to the box that holds it.
#pragma once

#include <atomic>

#include "platform/Cascade.h"

class RokuSetButton : public CascadeButtonWidget {
public:
    RokuSetButton(const char* text, int index);
    ~RokuSetButton() override { --s_live; }

    void OnMaterialize() override;
    void OnClearFocus() override;
    void OnSetFocus() override;
    bool OnKeyDown(unsigned long key) override;

    // Buttons alive now, so that tests can see dialogs do not pile them up.
    static int liveCountForTesting() { return s_live.load(); }

private:
    static std::atomic<int> s_live;
};
