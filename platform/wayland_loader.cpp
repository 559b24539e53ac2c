// Linux backend: picks the input source once at start. In a Wayland session it
// loads the portal module (its own libraries: sd-bus, PipeWire) on a thread of its
// own, so X11 sessions load none of it; Windows has one source and no such choice.
#ifdef _WIN32
#error "wayland_loader.cpp belongs to the Linux build only"
#endif

#include <FL/Fl.H>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/wayland_input.h"
#include "platform/x11_internal.h"
#include "text/messages.h"

namespace tavrel {

namespace {

struct LoaderState {
    std::atomic<const PortalInput*> ready{nullptr};  // set on Ready, cleared on Lost
    const PortalInput* input = nullptr;              // the module's table, set before it starts
    std::atomic<bool> told{false};                   // one dialog per start at most
};
LoaderState gLoader;

// The dialog's text for news the user must know of (GBK); empty for none.
std::string_view NewsText(PortalNews news) {
    switch (news) {
        case PortalNews::Ready: return MsgPortalReady;
        case PortalNews::NoPortal: return MsgNoPortal;
        case PortalNews::Refused: return MsgPortalRefused;
        case PortalNews::Lost: return MsgPortalLost;
        case PortalNews::NoShortcuts: return MsgNoShortcuts;
    }
    return {};
}

// Shows the news on the UI thread, where dialogs live.
void ShowNews(void* text) { ShowMessage(*static_cast<const std::string_view*>(text)); }

// The module's news, from its thread: on stderr always, in a dialog once per start.
void Tell(PortalNews news) {
    if (news == PortalNews::Ready) gLoader.ready.store(gLoader.input);
    if (news == PortalNews::Lost) gLoader.ready.store(nullptr);
    static std::string_view texts[5];
    std::string_view& text = texts[static_cast<std::size_t>(news)];
    text = NewsText(news);
    ReportFailure(text);
    if (news == PortalNews::Ready || gLoader.told.exchange(true)) return;
    Fl::awake(ShowNews, &text);
}

const PortalHost gHost = {Tell};

// Loads the module from its folder under the program's prefix and starts it.
void LoadModule() {
    const std::string path = ProgramDirectory() + "/../" TAVREL_MODULE_DIR "/tavrel-portal.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* input = module == nullptr ? nullptr : dlsym(module, PortalInputSymbol);
    void* start = module == nullptr ? nullptr : dlsym(module, StartPortalSymbol);
    if (input == nullptr || start == nullptr) {
        std::fprintf(stderr, "Tavrel: %s\n", dlerror());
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
