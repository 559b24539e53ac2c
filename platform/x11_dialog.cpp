// Linux X11 backend, the file dialog: FLTK's chooser and the replace question.
// Differs from Win32: the chooser neither adds the extension nor asks before
// replacing, so both are done here, in that order; the question names the
// file a link leads to. It starts in the user's documents folder, never the
// program's, and a bare typed name belongs to the folder it shows.
#ifdef _WIN32
#error "x11_dialog.cpp belongs to the X11 build only"
#endif

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/fl_ask.H>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

struct DialogState {
    std::string filter;  // UTF-8 "description(pattern)", as the chooser takes it
    std::string defaultExtension;
    std::string initialDirectory;
    std::string lastName;
    Fl_File_Chooser* chooser = nullptr;  // the one shown now
    Fl_Callback* nameCallback = nullptr;  // its name box's own callback
    void* nameData = nullptr;
};
DialogState gDialog;

// The user's home folder: HOME, else the password file's entry.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') return home;
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr && *user->pw_dir == '/' ? user->pw_dir : "/";
}

// The user's documents folder as the desktop names it (XDG_DOCUMENTS_DIR in
// user-dirs.dirs, or in the environment), when it exists; else the home folder.
std::string DocumentsFolder() {
    const std::string home = HomeFolder();
    std::string documents;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::ifstream dirs((config != nullptr && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        constexpr std::string_view Key = "XDG_DOCUMENTS_DIR=\"";
        if (line.starts_with(Key) && line.size() > Key.size() && line.back() == '"') {
            documents = line.substr(Key.size(), line.size() - Key.size() - 1);
        }
    }
    const char* set = std::getenv("XDG_DOCUMENTS_DIR");
    if (documents.empty() && set != nullptr) documents = set;
    if (documents.starts_with("$HOME")) documents = home + documents.substr(5);
    struct stat status {};
    if (documents.starts_with('/') && stat(documents.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return documents;
    return home;
}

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

// A name typed bare into the chooser's name box belongs to the folder the
// chooser shows; the chooser itself would take it as relative to the working
// folder, which no dialog changes. Then the chooser's own handling.
void NameBoxChanged(Fl_Widget* box, void*) {
    auto* input = static_cast<Fl_File_Input*>(box);
    const std::string typed = input->value();
    const std::string folder = gDialog.chooser->directory();
    if (!typed.empty() && typed[0] != '/' && typed[0] != '~' && typed[0] != '$' && !folder.empty()) {
        input->value((folder + (folder.ends_with('/') ? "" : "/") + typed).c_str());
    }
    gDialog.nameCallback(box, gDialog.nameData);
}

// The chooser's name box, found in its window.
Fl_File_Input* NameBox(Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
        Fl_Widget* child = group->child(i);
        if (auto* input = dynamic_cast<Fl_File_Input*>(child)) return input;
        if (Fl_Group* inner = child->as_group()) {
            if (Fl_File_Input* input = NameBox(inner)) return input;
        }
    }
    return nullptr;
}

// FLTK's chooser, offering name (or the initial folder); the confirmed UTF-8 path.
std::optional<std::string> AskFileName(bool save, const std::string& name) {
    const std::string title = GbkToUtf8(save ? MsgSaveTitle : MsgOpenTitle);
    const std::string folder = name.empty() ? gDialog.initialDirectory : FolderOf(name);
    Fl_File_Chooser chooser(folder.c_str(), gDialog.filter.c_str(),
                            save ? Fl_File_Chooser::SINGLE | Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE,
                            title.c_str());
    chooser.preview(0);
    if (!name.empty()) chooser.value(name.c_str());
    gDialog.chooser = &chooser;
    Fl_File_Input* box = NameBox(chooser.newButton->window());
    if (box != nullptr) {
        gDialog.nameCallback = box->callback();
        gDialog.nameData = box->user_data();
        box->callback(NameBoxChanged);
    }
    chooser.show();
    while (chooser.shown()) Fl::wait();
    gDialog.chooser = nullptr;
    const char* chosen = chooser.count() > 0 ? chooser.value() : nullptr;
    if (chosen == nullptr || *chosen == '\0') return std::nullopt;
    // Confirmed with OK rather than Enter, a bare name is still only what was typed.
    const std::string shown = chooser.directory() != nullptr ? chooser.directory() : "";
    return chosen[0] == '/' || shown.empty() ? std::string(chosen) : shown + "/" + chosen;
}

// Whether the user agrees to save to path: asked when something has that
// name, about the file that would be replaced, which a link names.
bool AgreesToSave(const std::string& path) {
    const SaveLanding landing = FindSaveLanding(path);
    // A refused link is not asked about: the save says why it does not follow it.
    if (!landing.nameTaken || landing.refused) return true;
    // Filled in UTF-8, so the paths keep every character.
    const std::string replaced = landing.linkedPath.empty() ? path : landing.linkedPath;
    const std::string title = FillText(GbkToUtf8(MsgReplaceTitle), {LeafOf(replaced)});
    std::string question = landing.linkedPath.empty()
                               ? FillText(GbkToUtf8(MsgReplaceQuestion), {path})
                               : FillText(GbkToUtf8(MsgReplaceLinkQuestion), {path, landing.linkedPath});
    std::erase(question, '\r');
    fl_message_title(title.c_str());
    return fl_choice("%s", fl_no, fl_yes, nullptr, question.c_str()) == 1;
}

// The chooser's filter, "description(pattern)": a description that names its
// pattern already in parentheses at its end loses them, so the pattern shows once.
std::string ChooserFilter(std::string description, const std::string& pattern) {
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"\xEF\xBC\x88", "\xEF\xBC\x89"}, {"(", ")"}}) {
        const std::string named = open + pattern + close;
        if (!pattern.empty() && description.size() > named.size() && description.ends_with(named)) {
            description.resize(description.size() - named.size());
            while (!description.empty() && description.back() == ' ') description.pop_back();
            break;
        }
    }
    return description + "(" + pattern + ")";
}

}  // namespace

void SetupFileDialog(std::string_view filterDescription, std::string_view pattern, std::string_view defaultExtension,
                     const std::string& initialDirectory) {
    gDialog.filter = ChooserFilter(GbkToUtf8(filterDescription), GbkToUtf8(pattern));
    gDialog.defaultExtension = GbkToUtf8(defaultExtension);
    // A Linux program's folder is a system folder (/usr/bin), and writable by root:
    // scripts belong with the user's documents.
    static_cast<void>(initialDirectory);
    gDialog.initialDirectory = DocumentsFolder();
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
            if (!AgreesToSave(*chosen)) {
                offered = *chosen;
                continue;
            }
        } else if (access(chosen->c_str(), F_OK) != 0) {
            ShowMessage(FillText(MsgFileNotFound, {PathToText(*chosen)}));
            offered = *chosen;
            continue;
        }
        gDialog.lastName = *chosen;
        return chosen;
    }
}

}  // namespace tavrel
