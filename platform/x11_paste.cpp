// Linux X11 backend, pasting: text that another program's selection brings is
// received here rather than by FLTK 1.3, which reads any size it is offered,
// in one allocation it never checks, and receives INCR transfers (pieces,
// for selections too large for one property) wrongly. Every reply is read in
// bounded requests, never past the size limit; a paste that cannot be read
// whole, or held, is refused with a message and inserts nothing.
#ifdef _WIN32
#error "x11_paste.cpp belongs to the X11 build only"
#endif

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <new>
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
// The most one request asks for, so that no reply is too large to hold.
constexpr std::size_t RequestBytes = std::size_t{1} << 20;
// An owner that sends no piece for this long has given up.
constexpr double PieceTimeoutSeconds = 5.0;

struct PasteState {
    bool incr = false;  // an INCR transfer is under way
    Window window = 0;
    Atom property = 0;
    Fl_Widget* receiver = nullptr;
    std::string data;
};
PasteState gPaste;
Atom gIncr = 0;

// How reading one property ended.
enum class Piece { Read, End, TooLarge, NoMemory, Unreadable };

void Tell(void* message) { ShowMessage(*static_cast<const std::string_view*>(message)); }

// Ends the paste with nothing inserted, and frees what the server holds of it;
// the message comes once the event is handled.
void Refuse(const std::string_view& message) {
    if (gPaste.window != 0) XDeleteProperty(fl_display, gPaste.window, gPaste.property);
    gPaste = {};
    Fl::remove_timeout(Tell);
    Fl::add_timeout(0.0, Tell, const_cast<std::string_view*>(&message));
}

void GiveUp(void*) { Refuse(MsgPasteFailed); }

// Hands the whole text to the widget as FLTK hands a small paste: "\r\n" as "\n".
void Deliver() {
    std::string text;
    try {
        text.reserve(gPaste.data.size());
    } catch (const std::bad_alloc&) {
        Refuse(MsgPasteNoMemory);
        return;
    }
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

// The property's type, format and size in bytes, asking for none of its content; false when it cannot be told.
bool PropertyShape(Window window, Atom property, Atom& type, int& format, unsigned long& size) {
    unsigned long count = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(fl_display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                         &count, &size, &data) == Success;
    if (data != nullptr) XFree(data);
    return read;
}

// Appends the property's text to the paste and deletes the property (which,
// in an INCR transfer, asks for the next piece). Each request asks for at
// most RequestBytes and never for more than the limit still allows.
Piece ReadPiece(Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long size = 0;
    // A property that is gone, or holds no text, cannot be read as a piece of one.
    if (!PropertyShape(window, property, type, format, size) || type == None || format != 8) return Piece::Unreadable;
    if (size > PasteLimit - gPaste.data.size()) return Piece::TooLarge;
    if (size == 0) {
        XDeleteProperty(fl_display, window, property);
        return Piece::End;
    }
    try {
        gPaste.data.reserve(gPaste.data.size() + size);
    } catch (const std::bad_alloc&) {
        return Piece::NoMemory;
    }
    for (long offset = 0;;) {
        const std::size_t allowed = std::min(RequestBytes, PasteLimit - gPaste.data.size());
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(fl_display, window, property, offset / 4, static_cast<long>(allowed / 4),
                                             False, AnyPropertyType, &type, &format, &count, &after, &data) == Success;
        Piece problem = !read || type == None || format != 8 ? Piece::Unreadable
                        : count > allowed                    ? Piece::TooLarge
                                                             : Piece::Read;
        if (problem == Piece::Read) {
            try {
                gPaste.data.append(reinterpret_cast<const char*>(data), count);
            } catch (const std::bad_alloc&) {
                problem = Piece::NoMemory;
            }
        }
        if (data != nullptr) XFree(data);
        if (problem != Piece::Read) return problem;
        if (after == 0) break;
        if (count == 0) return Piece::Unreadable;  // no progress: the owner changed it meanwhile
        if (after > PasteLimit - gPaste.data.size()) return Piece::TooLarge;
        offset += static_cast<long>(count);
    }
    XDeleteProperty(fl_display, window, property);
    return Piece::Read;
}

// Goes on with the paste after a piece, or ends it.
void AfterPiece(Piece piece) {
    Fl::remove_timeout(GiveUp);
    switch (piece) {
        case Piece::Read:
            if (gPaste.incr) {
                Fl::add_timeout(PieceTimeoutSeconds, GiveUp);
            } else {
                Deliver();
            }
            break;
        case Piece::End: Deliver(); break;
        case Piece::TooLarge: Refuse(MsgPasteTooLarge); break;
        case Piece::NoMemory: Refuse(MsgPasteNoMemory); break;
        case Piece::Unreadable: Refuse(MsgPasteFailed); break;
    }
}

int OnSystemEvent(void* native, void*) {
    const XEvent& event = *static_cast<const XEvent*>(native);
    if (event.type == SelectionNotify && event.xselection.property != 0 && fl_selection_requestor != nullptr &&
        Fl::e_clipboard_type == Fl::clipboard_plain_text) {
        const Window window = event.xselection.requestor;
        const Atom property = event.xselection.property;
        Atom type = 0;
        int format = 0;
        unsigned long size = 0;
        if (!PropertyShape(window, property, type, format, size)) return 0;
        // Lists of targets and timestamps stay FLTK's, and so does a drop in one property
        // (XA_SECONDARY), which FLTK answers to its source; other text is received here.
        if (type != gIncr && (format != 8 || property == XA_SECONDARY)) return 0;
        Fl::remove_timeout(GiveUp);
        gPaste = {type == gIncr, window, property, fl_selection_requestor, {}};
        if (!gPaste.incr) {
            AfterPiece(ReadPiece(window, property));
            return 1;
        }
        // Deleting the announcement asks the owner for the first piece.
        XDeleteProperty(fl_display, window, property);
        XFlush(fl_display);
        Fl::add_timeout(PieceTimeoutSeconds, GiveUp);
        return 1;
    }
    if (event.type == PropertyNotify && gPaste.incr && event.xproperty.window == gPaste.window &&
        event.xproperty.atom == gPaste.property && event.xproperty.state == PropertyNewValue) {
        AfterPiece(ReadPiece(gPaste.window, gPaste.property));
        XFlush(fl_display);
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
