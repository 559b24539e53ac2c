// What the drivers of the real platforms do alike, over their own input and
// window: the window made once, and the user's clicks and typing at a control.
#include "tests/contract/driver.h"

namespace tavrel::contract {

namespace {

// The middle of a control on the screen (the contract window is unscaled).
ScreenPoint ControlCenter(std::int32_t control) {
    const ScreenPoint origin = ClientOrigin();
    const ControlSpec& c = ContractControls[control];
    return {origin.x + c.x + c.width / 2, origin.y + c.y + c.height / 2};
}

}  // namespace

bool OpenWindow() {
    static const bool made = [] {
        const bool ok = CreateMainWindow(ContractWindow);
        if (ok) PumpFor(100);
        return ok;
    }();
    return made;
}

void ClickControl(std::int32_t control) {
    const ScreenPoint at = ControlCenter(control);
    ClickAt(at.x, at.y, ClickLeft);
    PumpFor(100);
}

// Key presses long enough for every poll to see them.
void TypeIntoScriptBox(std::string_view letters) {
    ClickControl(ScriptBoxControl);
    for (const char letter : letters) {
        const std::int32_t key = letter - 'a' + 'A';
        SetKeyDown(key, true);
        PumpFor(30);
        SetKeyDown(key, false);
        PumpFor(30);
    }
}

}  // namespace tavrel::contract
