// The script in ScriptBox, always whole, however much of it the box shows
// (script_view.h decides that). Every call is serialised with the UI thread's
// handling of the window, so the box and the part kept aside never disagree.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// The whole script. Any thread.
std::string ScriptText();
// Makes script the whole text of the box, shown as it best can be. Any thread.
void SetScript(std::string_view script);
// Adds text after the last byte of the script and scrolls to it. Any thread.
void AppendScript(std::string_view text);
// The box was just made: it wraps, may be edited and nothing is kept aside. UI thread.
void ForgetScriptBox();

}  // namespace tavrel
