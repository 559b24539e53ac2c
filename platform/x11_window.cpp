// Linux X11 backend, window: the main window, its controls and edit boxes, the
// message loop, message boxes, notices and the busy cursor, on FLTK.
// Differs from Win32: sizes follow the desktop's scale read once at start; edits
// from other threads take FLTK's lock; a notice is a small window of our own,
// since FLTK shows only one of its message boxes at a time and drops the rest.
#ifdef _WIN32
#error "x11_window.cpp belongs to the X11 build only"
#endif

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11_scale.h"
#include "platform/platform.h"
#include "platform/wayland_input.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

// packaging/tavrel.png, built in.
extern const unsigned char IconPng[];
extern const int IconPng_size;

namespace {

// Text and scroll bar sizes of the unscaled layout, in pixels.
constexpr int TextSize = 12;
constexpr int ScrollbarSize = 16;

// Lone line-break bytes of a script, shown as visible control pictures so that
// they keep their identity apart from the "\r\n" pairs the widget shows as "\n".
constexpr std::string_view LoneCr = "\xE2\x90\x8D";  // U+240D
constexpr std::string_view LoneLf = "\xE2\x90\x8A";  // U+240A

struct WindowState {
    Fl_Window* window = nullptr;
    double scale = 1.0;  // the desktop's, fixed at start-up
    std::vector<Fl_Widget*> widgets;  // by control index
    std::vector<ControlKind> kinds;
    // A script box is a text editor while it wraps and may be edited. Scrolling
    // sideways or read-only, a plain multi-line input stands in for it: the
    // editor measures every visible line whole on each change (a 10 MB line
    // froze the window for seconds per F7, and, unwrapped, was drawn as one X
    // request too large for the server), the input's costs stay linear.
    std::vector<Fl_Text_Buffer*> buffers;     // ScriptEdit controls only
    std::vector<Fl_Multiline_Input*> plainBoxes;  // ScriptEdit controls only
    std::vector<bool> showingPlain;           // the plain box stands in for the editor
    std::vector<std::size_t> plainSizes;      // its size after the last change the program knows of
    std::vector<std::size_t> inserted;        // characters the user's changes added since the last report
    bool placingText = false;                 // the program itself changes a script box: nothing is reported
    Fl_Window* notice = nullptr;              // made at the first notice, then shown again for each
    Fl_Box* noticeText = nullptr;
};
WindowState gWindow;

// System text of a multi-line box to the widget's UTF-8.
std::string ToWidgetText(std::string_view gbk, bool multiLine) {
    if (!multiLine) return GbkToUtf8(gbk);
    std::string out;
    std::size_t start = 0;
    // GBK trail bytes are never CR or LF, so the bytes can be scanned directly.
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const char c = gbk[i];
        if (c != '\r' && c != '\n') continue;
        out += GbkToUtf8(gbk.substr(start, i - start));
        if (c == '\r' && i + 1 < gbk.size() && gbk[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else {
            out += c == '\r' ? LoneCr : LoneLf;
        }
        start = i + 1;
    }
    out += GbkToUtf8(gbk.substr(start));
    return out;
}

// The widget's UTF-8 back to system text.
std::string FromWidgetText(std::string_view utf8, bool multiLine) {
    if (!multiLine) return Utf8ToGbk(utf8);
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::string_view rest = utf8.substr(i);
        std::string_view mapped;
        std::size_t used = 0;
        if (rest[0] == '\n') {
            mapped = "\r\n";
            used = 1;
        } else if (rest.starts_with(LoneCr)) {
            mapped = "\r";
            used = LoneCr.size();
        } else if (rest.starts_with(LoneLf)) {
            mapped = "\n";
            used = LoneLf.size();
        } else {
            ++i;
            continue;
        }
        out += Utf8ToGbk(utf8.substr(start, i - start));
        out += mapped;
        i += used;
        start = i;
    }
    out += Utf8ToGbk(utf8.substr(start));
    return out;
}

// A GBK caption or message as an FLTK label: UTF-8, no CR, '@' (and '&' on buttons) taken literally.
std::string LabelText(std::string_view gbk, bool button) {
    std::string out;
    for (const char c : MessageToUtf8(gbk)) {
        if (c == '\r') continue;
        if (c == '@' || (button && c == '&')) out += c;
        out += c;
    }
    return out;
}

bool IsEdit(std::int32_t control) {
    return control >= 0 && static_cast<std::size_t>(control) < gWindow.widgets.size() &&
           (gWindow.kinds[control] == ControlKind::LineEdit || gWindow.kinds[control] == ControlKind::ScriptEdit);
}

// The plain input that shows an edit control's text now, or null while a script editor does.
Fl_Input* ShownInput(std::int32_t control) {
    if (gWindow.kinds[control] == ControlKind::LineEdit) return static_cast<Fl_Input*>(gWindow.widgets[control]);
    return gWindow.showingPlain[control] ? gWindow.plainBoxes[control] : nullptr;
}

// A script box's whole text, as the widget holds it (UTF-8).
std::string ScriptWidgetText(std::size_t control) {
    if (const Fl_Input* input = ShownInput(static_cast<std::int32_t>(control))) {
        return std::string(input->value(), static_cast<std::size_t>(input->size()));
    }
    char* utf8 = gWindow.buffers[control]->text();
    std::string text = utf8;
    std::free(utf8);
    return text;
}

// Puts a script box's whole text (widget UTF-8) in the widget that shows it.
void PutScriptText(std::size_t control, const std::string& utf8) {
    gWindow.placingText = true;
    if (Fl_Input* input = ShownInput(static_cast<std::int32_t>(control))) {
        input->value(utf8.c_str(), static_cast<int>(utf8.size()));
    } else {
        gWindow.buffers[control]->text(utf8.c_str());
    }
    gWindow.placingText = false;
}

// Shows a script box in the editor or the plain box, moving its text over.
void ShowPlain(std::size_t control, bool plain) {
    if (gWindow.showingPlain[control] == plain) return;
    auto* editor = static_cast<Fl_Text_Editor*>(gWindow.widgets[control]);
    Fl_Multiline_Input* input = gWindow.plainBoxes[control];
    const bool hadFocus = Fl::focus() == editor || Fl::focus() == input;
    const std::string text = ScriptWidgetText(control);
    PutScriptText(control, "");
    gWindow.showingPlain[control] = plain;
    PutScriptText(control, text);
    (plain ? static_cast<Fl_Widget*>(editor) : input)->hide();
    (plain ? static_cast<Fl_Widget*>(input) : editor)->show();
    if (hadFocus) (plain ? static_cast<Fl_Widget*>(input) : editor)->take_focus();
}

// Tells the application what the user put in a script box, once the widget is done.
void ReportChange(void* control) {
    const auto index = static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(control));
    const std::size_t inserted = std::exchange(gWindow.inserted[index], 0);
    OnEditBoxChanged(static_cast<std::int32_t>(index), inserted);
}

void ScheduleReport(void* control, std::size_t inserted) {
    gWindow.inserted[static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(control))] += inserted;
    Fl::remove_timeout(ReportChange, control);
    Fl::add_timeout(0.0, ReportChange, control);
}

// Also called when only the selection changes: that is no change of the text.
void EditorModified(int, int inserted, int deleted, int, const char*, void* control) {
    if (gWindow.placingText || (inserted == 0 && deleted == 0)) return;
    ScheduleReport(control, inserted > deleted ? static_cast<std::size_t>(inserted - deleted) : 0);
}

void PlainBoxChanged(Fl_Widget* plain, void* control) {
    if (gWindow.placingText) return;
    std::size_t& known = gWindow.plainSizes[static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(control))];
    const auto size = static_cast<std::size_t>(static_cast<Fl_Input*>(plain)->size());
    if (size == known) return;  // called for keys that changed nothing too
    ScheduleReport(control, size > known ? size - known : 0);
    known = size;
}

// Runs change under FLTK's lock, then wakes the loop to redraw; any thread, the UI thread too.
// The lock is let go even when change throws (bad_alloc): other threads' edits wait for it.
// A read (redraw false) leaves the loop asleep: a worker that reads often costs it nothing.
template <typename Change>
void Locked(Change change, bool redraw = true) {
    struct Unlock {
        bool redraw;
        ~Unlock() {
            gWindow.placingText = false;
            Fl::unlock();
            if (redraw) Fl::awake();
        }
    };
    Fl::lock();
    const Unlock unlock{redraw};
    change();
}

void ButtonPressed(Fl_Widget*, void* index) {
    OnButtonPressed(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(index)));
}

// Closing the window ends the program; Escape, FLTK's default for closing, does not.
void WindowClosing(Fl_Widget* window, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    window->hide();
}

// FLTK's own dialogs in the program's language: the file chooser's words, and
// the buttons and title of its questions and messages.
void UseChineseDialogs() {
    Fl_File_Chooser::add_favorites_label = "添加到收藏夹";
    Fl_File_Chooser::all_files_label = "所有文件 (*)";
    Fl_File_Chooser::custom_filter_label = "自定义筛选";
    Fl_File_Chooser::existing_file_label = "请选择一个已有的文件！";
    Fl_File_Chooser::favorites_label = "收藏夹";
    Fl_File_Chooser::filename_label = "文件名：";
    Fl_File_Chooser::filesystems_label = "文件系统";
    Fl_File_Chooser::manage_favorites_label = "管理收藏夹";
    Fl_File_Chooser::new_directory_label = "新文件夹名：";
    Fl_File_Chooser::new_directory_tooltip = "新建文件夹";
    Fl_File_Chooser::preview_label = "预览";
    Fl_File_Chooser::save_label = "保存";
    Fl_File_Chooser::show_label = "显示：";
    Fl_File_Chooser::hidden_label = "显示隐藏文件";
    fl_ok = "确定";
    fl_cancel = "取消";
    fl_yes = "是";
    fl_no = "否";
    fl_close = "关闭";
    fl_message_title_default("Tavrel");
}

// A layout length in this desktop's pixels.
int Scaled(int length) { return ScaledLength(length, gWindow.scale); }

// The scale the desktop publishes: Xft.dpi on the root window, else the toolkits' variables.
double ReadDesktopScale(Display* display) {
    return DesktopScale(XResourceManagerString(display), std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"));
}

// A current flat look: GTK-like boxes, light colours, the system's CJK sans font.
void UseDesktopLook() {
    Fl::scheme("gtk+");
    Fl::background(246, 245, 244);
    Fl::background2(255, 255, 255);
    Fl::foreground(46, 52, 54);
    Fl::set_color(FL_SELECTION_COLOR, 53, 132, 228);
    // FLTK keeps the name pointers: string literals, with the style prefix Xft wants.
    Fl::set_font(FL_HELVETICA, " WenQuanYi Micro Hei");
    Fl::set_font(FL_HELVETICA_BOLD, "BWenQuanYi Micro Hei");
    // FLTK's own dialogs keep their fixed layouts, so only the message text grows with the scale.
    FL_NORMAL_SIZE = TextSize;
    fl_message_font(FL_HELVETICA, Scaled(TextSize));
    Fl::scrollbar_size(Scaled(ScrollbarSize));
}

// A text editor whose vertical scroll bar shows even when the text fits, as native
// multi-line edit boxes with a scroll bar do; FLTK's shows only on overflow.
class ScriptEditor : public Fl_Text_Editor {
public:
    using Fl_Text_Editor::Fl_Text_Editor;

    void resize(int x, int y, int w, int h) override {
        Fl_Text_Editor::resize(x, y, w, h);
        const int bar = scrollbar_width();
        if (buffer() == nullptr || bar == 0 || mVScrollBar->visible()) return;
        // The place FLTK gives the bar when the text overflows, and the text area beside it.
        mVScrollBar->set_visible();
        text_area.w -= bar;
        mVScrollBar->resize(x + w - Fl::box_dx(box()) - bar, text_area.y - 1, bar, text_area.h + 2);
        if (mContinuousWrap) {
            mFirstChar = line_start(mFirstChar);
            mNBufferLines = count_lines(0, buffer()->length(), true);
            mTopLineNum = count_lines(0, mFirstChar, true) + 1;
        }
        calc_line_starts(0, mNVisibleLines);
        calc_last_char();
        update_v_scrollbar();
    }
};

// The icon the window manager shows, from the built-in PNG; null if it does not decode.
Fl_RGB_Image* LoadIcon() {
    auto* icon = new Fl_PNG_Image("tavrel.png", IconPng, IconPng_size);
    if (icon->w() > 0 && icon->h() > 0 && icon->d() > 0) return icon;
    delete icon;
    return nullptr;
}

Fl_Widget* MakeControl(const ControlSpec& spec, std::int32_t index) {
    const std::string text(spec.text);
    const int x = Scaled(spec.x), y = Scaled(spec.y), width = Scaled(spec.width), height = Scaled(spec.height);
    const int textSize = Scaled(TextSize);
    Fl_Widget* widget = nullptr;
    switch (spec.kind) {
        case ControlKind::Label: {
            auto* box = new Fl_Box(x, y, width, height);
            box->copy_label(LabelText(text, false).c_str());
            box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
            widget = box;
            break;
        }
        case ControlKind::LineEdit: {
            auto* input = new Fl_Input(x, y, width, height);
            input->maximum_size(INT_MAX);
            input->textfont(FL_HELVETICA);
            input->textsize(textSize);
            input->value(ToWidgetText(text, false).c_str());
            widget = input;
            break;
        }
        case ControlKind::Button: {
            auto* button = new Fl_Button(x, y, width, height);
            button->copy_label(LabelText(text, true).c_str());
            button->callback(ButtonPressed, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
            widget = button;
            break;
        }
        case ControlKind::ScriptEdit: {
            auto* editor = new ScriptEditor(x, y, width, height);
            auto* buffer = new Fl_Text_Buffer();
            editor->textfont(FL_HELVETICA);
            editor->textsize(textSize);
            editor->buffer(buffer);
            editor->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
            void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(index));
            buffer->add_modify_callback(EditorModified, data);
            auto* plain = new Fl_Multiline_Input(x, y, width, height);
            plain->maximum_size(INT_MAX);
            plain->textfont(FL_HELVETICA);
            plain->textsize(textSize);
            plain->when(FL_WHEN_CHANGED);
            plain->callback(PlainBoxChanged, data);
            plain->hide();
            gWindow.buffers[static_cast<std::size_t>(index)] = buffer;
            gWindow.widgets[static_cast<std::size_t>(index)] = editor;
            gWindow.plainBoxes[static_cast<std::size_t>(index)] = plain;
            PutScriptText(static_cast<std::size_t>(index), ToWidgetText(text, true));
            widget = editor;
            break;
        }
    }
    widget->labelfont(FL_HELVETICA);
    widget->labelsize(textSize);
    if (spec.kind != ControlKind::Button) widget->user_data(reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
    return widget;
}

void CloseNotice(Fl_Widget*, void*) { gWindow.notice->hide(); }

// Shows a notice's text (GBK, owned here) in the notice window, sized to it and
// centred on the main window. UI thread, from the loop.
void ShowNoticeNow(void* raw) {
    const std::unique_ptr<std::string> gbk(static_cast<std::string*>(raw));
    const std::string text = LabelText(*gbk, false);
    const int margin = Scaled(12), buttonWidth = Scaled(80), buttonHeight = Scaled(28);
    if (gWindow.notice == nullptr) {
        Fl_Group::current(nullptr);
        gWindow.notice = new Fl_Window(Scaled(300), Scaled(100), "Tavrel");
        gWindow.noticeText = new Fl_Box(0, 0, 0, 0);
        gWindow.noticeText->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP);
        gWindow.noticeText->labelfont(FL_HELVETICA);
        gWindow.noticeText->labelsize(Scaled(TextSize));
        auto* ok = new Fl_Return_Button(0, 0, buttonWidth, buttonHeight, fl_ok);
        ok->labelfont(FL_HELVETICA);
        ok->labelsize(Scaled(TextSize));
        ok->callback(CloseNotice);
        gWindow.notice->end();
        gWindow.notice->set_non_modal();
    }
    gWindow.noticeText->copy_label(text.c_str());
    // Each line on one line of the window, up to a width where longer ones wrap.
    fl_font(FL_HELVETICA, Scaled(TextSize));
    int textWidth = 0, textHeight = 0;
    fl_measure(text.c_str(), textWidth, textHeight, 0);
    if (textWidth > Scaled(640)) {
        textWidth = Scaled(640);
        fl_measure(text.c_str(), textWidth, textHeight, 0);
    }
    // FLTK draws a label inside its box 3 pixels in from each side.
    textWidth += 6;
    const int width = std::max(textWidth, buttonWidth) + 2 * margin;
    const int height = textHeight + buttonHeight + 3 * margin;
    gWindow.noticeText->resize(margin, margin, textWidth, textHeight);
    gWindow.notice->child(1)->resize(width - margin - buttonWidth, height - margin - buttonHeight, buttonWidth,
                                     buttonHeight);
    const Fl_Window* main = gWindow.window;
    const int x = main != nullptr ? main->x() + (main->w() - width) / 2 : 0;
    const int y = main != nullptr ? main->y() + (main->h() - height) / 2 : 0;
    gWindow.notice->resize(std::max(x, 0), std::max(y, 0), width, height);
    gWindow.notice->show();
}

}  // namespace

bool CreateMainWindow(const WindowSpec& spec) {
    if (IsWaylandSession()) ReportFailure(MsgWaylandSession);
    // FLTK would abort without a display: check first and hand it the connection.
    // Handed a connection, FLTK installs no error handlers: these keep Xlib's
    // default (exit on any protocol error) away.
    XInitThreads();
    InstallXErrorHandlers();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        ReportFailure(FillText(MsgNoDisplay, {Utf8ToGbk(name != nullptr ? name : "")}));
        return false;
    }
    fl_open_display(display);
    InstallPasteReceiver();
    MarkUiThread();
    Fl::lock();
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
    // Sizes follow the desktop's scale; the window's place and all recorded
    // coordinates stay plain screen pixels.
    gWindow.scale = ReadDesktopScale(display);
    UseDesktopLook();
    UseChineseDialogs();

    // WM_CLASS "tavrel", "Tavrel" and the icon, for this window and FLTK's dialogs:
    // how desktops match them to the menu entry.
    Fl_Window::default_xclass("tavrel");
    if (Fl_RGB_Image* icon = LoadIcon()) {
        Fl_Window::default_icon(icon);  // FLTK keeps a copy
        delete icon;
    }

    const std::string caption = GbkToUtf8(spec.caption);
    const int width = Scaled(spec.width), height = Scaled(spec.height);
    auto* window = new Fl_Window(spec.x, spec.y, width, height);
    window->copy_label(caption.c_str());
    window->size_range(width, height, width, height);
    window->callback(WindowClosing);
    gWindow.widgets.assign(spec.controls.size(), nullptr);
    gWindow.kinds.assign(spec.controls.size(), ControlKind::Label);
    gWindow.buffers.assign(spec.controls.size(), nullptr);
    gWindow.plainBoxes.assign(spec.controls.size(), nullptr);
    gWindow.showingPlain.assign(spec.controls.size(), false);
    gWindow.plainSizes.assign(spec.controls.size(), 0);
    gWindow.inserted.assign(spec.controls.size(), 0);
    for (std::size_t i = 0; i < spec.controls.size(); ++i) {
        gWindow.kinds[i] = spec.controls[i].kind;
        gWindow.widgets[i] = MakeControl(spec.controls[i], static_cast<std::int32_t>(i));
    }
    window->end();
    window->show();
    gWindow.window = window;
    StartWaylandInput();
    return true;
}

void RunMessageLoop() {
    if (gWindow.window != nullptr) Fl::run();
}

std::string EditBoxText(std::int32_t control) {
    std::string text;
    Locked([&] {
        if (!IsEdit(control)) return;
        const bool multiLine = gWindow.kinds[control] == ControlKind::ScriptEdit;
        if (!multiLine) {
            const Fl_Input* input = ShownInput(control);
            text = FromWidgetText(std::string_view(input->value(), static_cast<std::size_t>(input->size())), false);
            return;
        }
        text = FromWidgetText(ScriptWidgetText(static_cast<std::size_t>(control)), true);
    }, false);
    return text;
}

// Keeps what the program knows of a script box's size, so that only the user's changes are reported.
void KnowPlainSize(std::int32_t control) {
    if (gWindow.kinds[control] != ControlKind::ScriptEdit) return;
    gWindow.plainSizes[control] = static_cast<std::size_t>(gWindow.plainBoxes[control]->size());
}

void SetEditBoxText(std::int32_t control, std::string_view text) {
    Locked([&] {
        if (!IsEdit(control)) return;
        if (gWindow.kinds[control] == ControlKind::ScriptEdit) {
            PutScriptText(static_cast<std::size_t>(control), ToWidgetText(text, true));
            KnowPlainSize(control);
        } else {
            static_cast<Fl_Input*>(gWindow.widgets[control])->value(ToWidgetText(text, false).c_str());
        }
    });
}

void AppendToEditBox(std::int32_t control, std::string_view text) {
    Locked([&] {
        if (!IsEdit(control)) return;
        const bool multiLine = gWindow.kinds[control] == ControlKind::ScriptEdit;
        const std::string utf8 = ToWidgetText(text, multiLine);
        if (Fl_Input* input = ShownInput(control)) {
            // The input calls back for this change too: it is the program's own.
            gWindow.placingText = true;
            input->replace(input->size(), input->size(), utf8.c_str(), static_cast<int>(utf8.size()));
            gWindow.placingText = false;
            input->position(input->size());
            KnowPlainSize(control);
            return;
        }
        Fl_Text_Buffer* buffer = gWindow.buffers[control];
        auto* editor = static_cast<Fl_Text_Editor*>(gWindow.widgets[control]);
        gWindow.placingText = true;
        buffer->append(utf8.c_str());
        gWindow.placingText = false;
        editor->insert_position(buffer->length());
        editor->show_insert_position();
    });
}

std::size_t EditBoxLength(std::int32_t control) {
    std::size_t length = 0;
    Locked([&] {
        if (!IsEdit(control)) return;
        const Fl_Input* input = ShownInput(control);
        length = static_cast<std::size_t>(input != nullptr ? input->size() : gWindow.buffers[control]->length());
    }, false);
    return length;
}

void SetEditBoxStyle(std::int32_t control, EditBoxStyle style) {
    Locked([&] {
        if (!IsEdit(control) || gWindow.kinds[control] != ControlKind::ScriptEdit) return;
        ShowPlain(static_cast<std::size_t>(control), !style.wrap || style.readOnly);
        Fl_Multiline_Input* plain = gWindow.plainBoxes[control];
        plain->wrap(style.wrap);
        plain->readonly(style.readOnly);
        KnowPlainSize(control);
    });
}

EditBoxCapacity ScriptBoxCapacity() { return {}; }

void RunSerialised(void (*work)(void*), void* data) {
    Locked([&] {
        if (gWindow.window != nullptr) work(data);
    });
}

void ShowMessage(std::string_view text) {
    const std::string utf8 = LabelText(text, false);
    fl_message_title("Tavrel");
    fl_message("%s", utf8.c_str());
}

void ShowNotice(std::string_view text) {
    auto* copy = new std::string(text);
    // The UI thread's loop shows it: the caller never waits for the display.
    if (Fl::awake(ShowNoticeNow, copy) != 0) delete copy;
}

void ShowBusy(bool busy) {
    for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
        window->cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    }
    // Sent now: the work that follows keeps the loop from sending it.
    Fl::flush();
}

}  // namespace tavrel
