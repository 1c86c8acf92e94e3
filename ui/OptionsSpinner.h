// The options menu: one spinner stepping through five options (update
// interval, cameras shown at once, name and URL captions, next camera with
// each update). Up and down change the option, left and right its choice,
// select applies the choice; Menu and Exit close without applying.
//
// Created once at start-up and kept for the whole run; user-interface
// thread only.
#pragma once

#include "platform/Cascade.h"

class VistaroSixWindow;

class OptionsSpinner : public CascadeSpinnerWidget {
public:
    static constexpr unsigned long kOptionCount = 5;
    static constexpr int kIntervalCount = 11;

    OptionsSpinner(CascadeWindow* parent, VistaroSixWindow* mainWindow);
    ~OptionsSpinner() override = default;

    void OnPaint(CascadeBitmap& bitmap) override;
    void OnMaterialize() override;
    bool OnKeyDown(unsigned long key) override;
    bool OnNavKey(unsigned long key, CascadeWindow*& next) override;

    // Places the menu, loads its pictures and shows the first option.
    void Setup();
    // Fills the choices of the option on show, the current setting chosen.
    void SetupCurrentOption();
    // Applies the choice on show to its setting.
    void HandleSelectEvent();

    unsigned long currentOption() const { return m_currentOption; }
    const char* optionLabel() const { return m_optionLabel; }

private:
    // Closes the menu and gives the keys back to the main window.
    void close();

    CascadeWindow* m_parent;
    unsigned long m_currentOption;
    char m_optionLabel[80];
    unsigned long m_optionCount;
    CascadeString m_intervalTexts[kIntervalCount];
    int m_intervalSeconds[kIntervalCount];
    CascadeString m_gridTexts[4];
    CascadeString m_yesNoTexts[2];
    VistaroSixWindow* m_mainWindow;
};
