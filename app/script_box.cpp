#include "app/script_box.h"

#include "app/script_view.h"
#include "app/window_layout.h"
#include "platform/platform.h"

namespace tavrel {

namespace {

// Touched only inside RunSerialised.
struct ScriptBoxState {
    EditBoxStyle style;      // the box's style now
    std::string kept;        // the whole script while the box shows a part; empty otherwise
    std::size_t shownLength = 0;  // the box's length when the part was shown: a change means it was replaced
};
ScriptBoxState gScript;

// Runs the callable serialised with the UI thread.
template <typename Work>
void Serialised(Work work) {
    RunSerialised([](void* data) { (*static_cast<Work*>(data))(); }, &work);
}

void UseStyle(EditBoxStyle style) {
    if (style == gScript.style) return;
    SetEditBoxStyle(ScriptBox, style);
    gScript.style = style;
}

// Whether a part is kept aside and the box still shows it: text put in the box
// from outside the program replaces the script.
bool KeptScriptShown() {
    if (gScript.kept.empty()) return false;
    if (EditBoxLength(ScriptBox) == gScript.shownLength) return true;
    gScript.kept.clear();
    UseStyle({gScript.style.wrap, false});
    return false;
}

void Show(std::string script) {
    const ScriptView view = ChooseScriptView(script, ScriptBoxCapacity());
    gScript.kept.clear();
    if (view.inPart) {
        // Made before anything changes: running out of memory here leaves the box as it was.
        std::string part = ShownPart(script, ScriptBoxCapacity());
        gScript.kept = std::move(script);
        script = std::move(part);
    }
    // An empty box changes style at no cost; the text then goes in once.
    if (view.style != gScript.style) {
        SetEditBoxText(ScriptBox, "");
        UseStyle(view.style);
    }
    SetEditBoxText(ScriptBox, script);
    gScript.shownLength = view.inPart ? EditBoxLength(ScriptBox) : 0;
}

// The user changed the box, which grew by so many characters: a pasted long line
// stops wrapping, and a box scrolling sideways that is short again wraps again.
void Recheck(std::size_t grown) {
    if (!gScript.kept.empty()) return;  // read-only: only the program changes it
    if (gScript.style.wrap ? grown <= UnwrapLineLength / 2 : EditBoxLength(ScriptBox) > UnwrapLineLength) return;
    const std::string text = EditBoxText(ScriptBox);
    const ScriptView view = ChooseScriptView(text, ScriptBoxCapacity());
    if (view.inPart) {
        Show(text);
    } else {
        UseStyle(view.style);
    }
}

}  // namespace

std::string ScriptText() {
    std::string text;
    Serialised([&] { text = KeptScriptShown() ? gScript.kept : EditBoxText(ScriptBox); });
    return text;
}

void SetScript(std::string_view script) {
    Serialised([&] { Show(std::string(script)); });
}

void AppendScript(std::string_view text) {
    Serialised([&] {
        if (KeptScriptShown()) {
            const std::size_t newline = gScript.kept.rfind('\n');
            const std::size_t carry = newline == std::string::npos ? gScript.kept.size() : gScript.kept.size() - newline - 1;
            const EditBoxCapacity capacity = ScriptBoxCapacity();
            if (capacity.line != 0 && HasLongLine(text, capacity.line, carry)) {
                Show(gScript.kept + std::string(text));
                return;
            }
            gScript.kept += text;
            AppendToEditBox(ScriptBox, text);
            gScript.shownLength = EditBoxLength(ScriptBox);
            return;
        }
        // Appended text with a long line of its own is shown as a whole script is.
        // (The box's last line is not measured: a line that appends continue may
        // pass the limit by what they add, which the limit's margin allows.)
        if (HasLongLine(text, UnwrapLineLength)) {
            Show(EditBoxText(ScriptBox) + std::string(text));
            return;
        }
        AppendToEditBox(ScriptBox, text);
    });
}

void ForgetScriptBox() {
    Serialised([] { gScript = {}; });
}

void OnEditBoxChanged(std::int32_t control, std::size_t grown) {
    if (control != ScriptBox) return;
    Serialised([&] { Recheck(grown); });
}

}  // namespace tavrel
