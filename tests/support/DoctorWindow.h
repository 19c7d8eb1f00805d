#pragma once

#include "support/WindowFixture.h"

#include "ui/ConnectionDoctor.h"

// The main window with the connection doctor its QML reaches, run as the user runs it.
class DoctorWindow : public WindowFixture {
public:
    // Long enough for the checks' commands and connections on a loaded machine.
    static constexpr int patienceMs = 30000;

protected:
    [[nodiscard]] ConnectionDoctor* doctor() const;
    // Presses the doctor's button once it is offered; true once its answer is shown.
    bool runDoctor();
};
