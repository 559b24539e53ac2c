// Linux backend: picks the input source once at start. In a Wayland session it
// loads the portal module (its own libraries: sd-bus, PipeWire) on a thread of its
// own, so X11 sessions load none of it; Windows has one source and no such choice.
#ifdef _WIN32
#error "wayland_loader.cpp belongs to the Linux build only"
#endif

#include <FL/Fl.H>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/wayland_input.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

// Each piece of news's text (GBK), in PortalNews's order; it outlives the dialog showing it.
constexpr std::string_view NewsTexts[] = {MsgPortalReady, MsgNoPortal, MsgPortalRefused, MsgPortalLost, MsgNoShortcuts};

struct LoaderState {
    std::atomic<const PortalInput*> ready{nullptr};  // set on Ready, cleared on Lost
    const PortalInput* input = nullptr;              // the module's table, set before it starts
    std::atomic<bool> told[std::size(NewsTexts)] = {};  // each piece of news in one dialog per start
};
LoaderState gLoader;

// Shows the news on the UI thread, where dialogs live.
void ShowNews(void* text) { ShowMessage(*static_cast<const std::string_view*>(text)); }

// The module's news, from its thread: on stderr always, and all but Ready in a
// dialog, each once per start (GNOME 43 says it has no shortcuts at start, and a
// session lost later must still be told).
void Tell(PortalNews news) {
    if (news == PortalNews::Ready) gLoader.ready.store(gLoader.input);
    if (news == PortalNews::Lost) gLoader.ready.store(nullptr);
    const auto index = static_cast<std::size_t>(news);
    ReportFailure(NewsTexts[index]);
    if (news == PortalNews::Ready || gLoader.told[index].exchange(true)) return;
    Fl::awake(ShowNews, const_cast<std::string_view*>(&NewsTexts[index]));
}

const PortalHost gHost = {Tell, KeysChanged};

// Loads the module from its folder under the program's prefix and starts it.
void LoadModule() {
    const std::string path = ProgramDirectory() + "/../" TAVREL_MODULE_DIR "/tavrel-portal.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* input = module == nullptr ? nullptr : dlsym(module, PortalInputSymbol);
    void* start = module == nullptr ? nullptr : dlsym(module, StartPortalSymbol);
    if (input == nullptr || start == nullptr) {
        // Why the module did not load, beside the news.
        if (const char* why = dlerror()) ReportFailure(Utf8ToGbk(why));
        Tell(PortalNews::NoPortal);
        return;
    }
    gLoader.input = static_cast<const PortalInput*>(input);
    reinterpret_cast<StartPortalFunction>(start)(&gHost);
}

}  // namespace

bool IsWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (wayland != nullptr && *wayland != '\0') || (session != nullptr && std::strcmp(session, "wayland") == 0);
}

void StartWaylandInput() {
    if (!IsWaylandSession()) return;
    // dlopen of the module's libraries takes milliseconds: not on the UI thread.
    try {
        std::thread(LoadModule).detach();
    } catch (const std::system_error&) {
        Tell(PortalNews::NoPortal);
    }
}

const PortalInput* ActivePortal() { return gLoader.ready.load(std::memory_order_acquire); }

}  // namespace tavrel
