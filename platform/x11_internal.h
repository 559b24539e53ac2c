// What the X11 backend's files share: text at the toolkit's edge
// (x11_text.cpp), the identity of the UI thread (x11_time.cpp), the key
// source switch (x11_keys.cpp), X errors and failure reports (x11_errors.cpp),
// the receiver of large pastes (x11_paste.cpp) and where a save lands (x11_files.cpp).
#pragma once

#ifdef _WIN32
#error "x11_internal.h belongs to the X11 build only"
#endif

#include <string>
#include <string_view>

namespace tavrel {

// GBK bytes to UTF-8. A byte that starts no valid GBK character becomes a
// private-use character (U+F700 + byte) so that it survives the way back.
std::string GbkToUtf8(std::string_view gbk);
// UTF-8 to GBK. Characters GBK cannot hold become "?"; the private-use
// characters made by GbkToUtf8 become their bytes again.
std::string Utf8ToGbk(std::string_view utf8);

// A UTF-8 path as message text: GBK, and each character GBK cannot hold as its
// GB18030 four-byte sequence, which no GBK text contains.
std::string PathToMessageText(std::string_view utf8);
// Message text (GBK, with the four-byte sequences of PathToMessageText) as UTF-8.
std::string MessageToUtf8(std::string_view message);

// Marks the calling thread as the one that runs the FLTK loop.
void MarkUiThread();
bool OnUiThread();

// Makes X protocol errors reported, not fatal, and a lost connection end the
// process once. Called before any connection is opened; any thread, idempotent.
void InstallXErrorHandlers();

// Tells the user of a failure the program cannot otherwise show (GBK): a line
// on standard error. Any thread.
void ReportFailure(std::string_view text);

// Receives large (INCR) pastes in place of FLTK. UI thread, after FLTK has its display.
void InstallPasteReceiver();

// What a save to a path would meet, links followed as WriteWholeFile follows them.
struct SaveLanding {
    bool nameTaken = false;  // a file or a link, even one that leads nowhere, has the name
    bool refused = false;    // the name is a link the save would not follow
    std::string linkedPath;  // where the name's links lead, when it is a link
};
// For the dialog's replace question (x11_files.cpp). Any thread.
SaveLanding FindSaveLanding(const std::string& path);

// Makes saves write named temporaries, as on file systems without unnamed files
// (the tests reach that path through it); false goes back to unnamed ones.
void UseNamedTemporaries(bool on);

// The first X keysym that counts as the key (a key number), 0 for none.
unsigned long KeysymOfKey(std::int32_t key);

// Makes every key snapshot query the server's keymap, as where XInput2 is
// missing (the tests reach that path through it); false goes back to the table.
void UseKeymapQueries(bool on);

// From now on onChange runs, on some thread, soon after keys or buttons change
// (and a Wayland shortcut too). True when the table learns of every change as
// it happens; false where it cannot (keymap queries), and the poll must tick
// on a clock. Starts the table. UI thread.
bool WatchKeyChanges(void (*onChange)());
// Keys changed: tells whoever WatchKeyChanges named. Any thread.
void KeysChanged();

}  // namespace tavrel
