// Linux X11 backend, the file dialog: FLTK's chooser and the replace question.
// Differs from Win32: the chooser neither adds the extension nor asks before
// replacing, so both are done here, in that order.
#ifdef _WIN32
#error "x11_dialog.cpp belongs to the X11 build only"
#endif

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

struct DialogState {
    std::string filter;  // UTF-8 "description\tpattern"
    std::string defaultExtension;
    std::string initialDirectory;
    std::string lastName;
};
DialogState gDialog;

// The folder part of a path ("" for a bare name) and its last component.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string LeafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A saved name gets the default extension when its last component has no dot.
std::string WithDefaultExtension(const std::string& name) {
    if (gDialog.defaultExtension.empty() || LeafOf(name).find('.') != std::string::npos) return name;
    return name + "." + gDialog.defaultExtension;
}

// FLTK's chooser, offering name (or the initial folder); the confirmed UTF-8 path.
std::optional<std::string> AskFileName(bool save, const std::string& name) {
    Fl_Native_File_Chooser chooser;
    const std::string title = GbkToUtf8(save ? MsgSaveTitle : MsgOpenTitle);
    chooser.title(title.c_str());
    chooser.type(save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE : Fl_Native_File_Chooser::BROWSE_FILE);
    // The replace question is asked here, once the extension has been added.
    chooser.options(Fl_Native_File_Chooser::NO_OPTIONS);
    chooser.filter(gDialog.filter.c_str());
    if (name.empty()) {
        chooser.directory(gDialog.initialDirectory.c_str());
    } else {
        // The whole path: a bare name would be taken as relative to the working folder.
        chooser.directory(FolderOf(name).c_str());
        chooser.preset_file(name.c_str());
    }
    // FLTK's chooser takes a bare typed name as relative to the working folder:
    // let that be the folder the dialog opens in, not wherever the program started.
    // Should the change fail, the dialog still opens; only a bare name lands elsewhere.
    const std::string opensIn = name.empty() ? gDialog.initialDirectory : FolderOf(name);
    if (!opensIn.empty()) static_cast<void>(chdir(opensIn.c_str()) == 0);
    if (chooser.show() != 0 || chooser.filename() == nullptr || *chooser.filename() == '\0') return std::nullopt;
    return std::string(chooser.filename());
}

// Whether the user agrees to replace the existing file path.
bool AskReplace(const std::string& path) {
    // Filled in UTF-8, so the path keeps every character.
    const std::string title = FillText(GbkToUtf8(MsgReplaceTitle), {LeafOf(path)});
    std::string question = FillText(GbkToUtf8(MsgReplaceQuestion), {path});
    std::erase(question, '\r');
    fl_message_title(title.c_str());
    return fl_choice("%s", fl_no, fl_yes, nullptr, question.c_str()) == 1;
}

// The chooser's filter, "description<TAB>pattern", which it shows as
// "description (pattern)": a description that names its pattern already in
// parentheses at its end loses them, so the pattern shows once.
std::string ChooserFilter(std::string description, const std::string& pattern) {
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"\xEF\xBC\x88", "\xEF\xBC\x89"}, {"(", ")"}}) {
        const std::string named = open + pattern + close;
        if (!pattern.empty() && description.size() > named.size() && description.ends_with(named)) {
            description.resize(description.size() - named.size());
            while (!description.empty() && description.back() == ' ') description.pop_back();
            break;
        }
    }
    return description + "\t" + pattern;
}

}  // namespace

void SetupFileDialog(std::string_view filterDescription, std::string_view pattern, std::string_view defaultExtension,
                     const std::string& initialDirectory) {
    gDialog.filter = ChooserFilter(GbkToUtf8(filterDescription), GbkToUtf8(pattern));
    gDialog.defaultExtension = GbkToUtf8(defaultExtension);
    // An installed program's folder (/usr/bin) takes no files: start at home instead.
    gDialog.initialDirectory = initialDirectory;
    const char* home = std::getenv("HOME");
    if (access(initialDirectory.c_str(), W_OK) != 0 && home != nullptr && *home != '\0') gDialog.initialDirectory = home;
    gDialog.lastName.clear();
}

std::optional<std::string> ShowFileDialog(DialogMode mode) {
    const bool save = mode == DialogMode::Save;
    std::string offered = gDialog.lastName;
    for (;;) {
        std::optional<std::string> chosen = AskFileName(save, offered);
        if (!chosen) return std::nullopt;
        if (save) {
            // The extension first, so that the question below is about the file really written.
            *chosen = WithDefaultExtension(*chosen);
            if (access(chosen->c_str(), F_OK) == 0 && !AskReplace(*chosen)) {
                offered = *chosen;
                continue;
            }
        } else if (access(chosen->c_str(), F_OK) != 0) {
            ShowMessage(FillText(MsgFileNotFound, {Utf8ToGbk(*chosen)}));
            offered = *chosen;
            continue;
        }
        gDialog.lastName = *chosen;
        return chosen;
    }
}

}  // namespace tavrel
