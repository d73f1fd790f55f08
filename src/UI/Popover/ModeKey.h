#pragma once

#include "UI/Theme/KeyButton.h"

// The key of a mode: its face flat for the built-in modes, ribbed for the user's; held down while
// its mode is the current one, which assistive technology reads as selected.
class ModeKey : public KeyButton {
    Q_OBJECT

public:
    explicit ModeKey(QWidget* parent = nullptr);
    void setRidged(bool ridged);

private:
    bool m_ridged = false;
};
