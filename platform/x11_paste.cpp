// Linux X11 backend, pasting: selections too large for one property arrive in
// INCR pieces, which FLTK 1.3 receives wrongly (it writes past its buffer and
// drops the rest on any other event). Those transfers are received here.
#ifdef _WIN32
#error "x11_paste.cpp belongs to the X11 build only"
#endif

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <string>

#include "platform/platform.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

// FLTK's own record of the widget that asked for the paste (Fl_x.cxx); no header declares it.
extern Fl_Widget* fl_selection_requestor;

namespace tavrel {

namespace {

// More than this is refused: the owner could send without end.
constexpr std::size_t PasteLimit = std::size_t{256} << 20;
// An owner that sends no piece for this long has given up.
constexpr double PieceTimeoutSeconds = 5.0;

struct IncrPaste {
    bool active = false;
    Window window = 0;
    Atom property = 0;
    Fl_Widget* receiver = nullptr;
    std::string data;
};
IncrPaste gPaste;
Atom gIncr = 0;

void Abandon(void*) {
    gPaste = {};
}

void TellTooLarge(void*) {
    ShowMessage(MsgPasteTooLarge);
}

// Hands the whole text to the widget as FLTK hands a small paste: "\r\n" as "\n".
void Deliver() {
    std::string text;
    text.reserve(gPaste.data.size());
    for (std::size_t i = 0; i < gPaste.data.size(); ++i) {
        if (gPaste.data[i] == '\r' && i + 1 < gPaste.data.size() && gPaste.data[i + 1] == '\n') continue;
        text += gPaste.data[i];
    }
    Fl_Widget* receiver = gPaste.receiver;
    gPaste = {};
    if (receiver == nullptr) return;
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    Fl::e_clipboard_type = Fl::clipboard_plain_text;
    const int previous = Fl::e_number;
    receiver->handle(Fl::e_number = FL_PASTE);
    Fl::e_number = previous;
    Fl::e_text = nullptr;
    Fl::e_length = 0;
}

// The start of an INCR transfer: its property holds only the announcement.
bool StartsIncr(const XSelectionEvent& selection) {
    if (selection.property == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, selection.requestor, selection.property, 0, 0, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
        return false;
    }
    if (data != nullptr) XFree(data);
    return type == gIncr;
}

// One piece of the transfer has been put in the property.
void ReceivePiece() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(fl_display, gPaste.window, gPaste.property, 0, 0x1FFFFFFF, True,
                                         AnyPropertyType, &type, &format, &count, &after, &data) == Success;
    const std::size_t bytes = read ? count * static_cast<unsigned long>(format / 8) : 0;
    if (read && bytes > 0 && format == 8) gPaste.data.append(reinterpret_cast<const char*>(data), bytes);
    if (data != nullptr) XFree(data);
    Fl::remove_timeout(Abandon);
    if (!read || bytes == 0) {
        Deliver();
    } else if (gPaste.data.size() > PasteLimit) {
        gPaste = {};
        Fl::add_timeout(0.0, TellTooLarge);
    } else {
        Fl::add_timeout(PieceTimeoutSeconds, Abandon);
    }
}

int OnSystemEvent(void* native, void*) {
    const XEvent& event = *static_cast<const XEvent*>(native);
    if (event.type == SelectionNotify && StartsIncr(event.xselection)) {
        gPaste = {true, event.xselection.requestor, event.xselection.property, fl_selection_requestor, {}};
        // Deleting the announcement asks the owner for the first piece.
        XDeleteProperty(fl_display, gPaste.window, gPaste.property);
        XFlush(fl_display);
        Fl::remove_timeout(Abandon);
        Fl::add_timeout(PieceTimeoutSeconds, Abandon);
        return 1;
    }
    if (event.type == PropertyNotify && gPaste.active && event.xproperty.window == gPaste.window &&
        event.xproperty.atom == gPaste.property && event.xproperty.state == PropertyNewValue) {
        ReceivePiece();
        return 1;
    }
    return 0;
}

}  // namespace

void InstallPasteReceiver() {
    gIncr = XInternAtom(fl_display, "INCR", False);
    Fl::add_system_handler(OnSystemEvent, nullptr);
}

}  // namespace tavrel
