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
#include "platform/x11_text.h"

namespace tavrel {

namespace {

struct LoaderState {
    std::atomic<const PortalInput*> ready{nullptr};  // set on Ready, cleared on Lost
    const PortalInput* input = nullptr;              // the module's table, set before it starts
    std::atomic<bool> told{false};                   // one dialog per start at most
};
LoaderState gLoader;

// The dialog's text for news the user must know of, UTF-8; null for none.
const char* NewsText(PortalNews news) {
    switch (news) {
        case PortalNews::Ready: return nullptr;
        case PortalNews::NoPortal:
            return "这个桌面没有可用的远程桌面门户：Tavrel 的点击和热键只对 X11（XWayland）程序有效。";
        case PortalNews::Refused:
            return "未获准远程控制这个桌面：Tavrel 的点击和热键只对 X11（XWayland）程序有效。";
        case PortalNews::Lost:
            return "与桌面门户的会话已中断：Tavrel 的点击和热键此后只对 X11（XWayland）程序有效。";
        case PortalNews::NoShortcuts:
            return "这个桌面不提供全局快捷键：F7–F10 只在 X11 程序的窗口有焦点时有效；"
                   "点击的录制和回放在所有窗口都有效。";
    }
    return nullptr;
}

// Shows the news on the UI thread, where dialogs live.
void ShowNews(void* text) { ShowMessage(Utf8ToGbk(static_cast<const char*>(text))); }

// The module's news, from its thread.
void Tell(PortalNews news) {
    if (news == PortalNews::Ready) {
        gLoader.ready.store(gLoader.input);
        std::fputs("Tavrel: 已通过桌面门户连接，点击和光标位置对所有窗口有效\n", stderr);
        return;
    }
    if (news == PortalNews::Lost) gLoader.ready.store(nullptr);
    const char* text = NewsText(news);
    std::fprintf(stderr, "Tavrel: %s\n", text);
    // A second piece of news (a session lost after the shortcuts were missed) goes to stderr alone.
    if (gLoader.told.exchange(true)) return;
    Fl::awake(ShowNews, const_cast<char*>(text));
}

const PortalHost gHost = {Tell};

// Loads the module beside the program (lib/tavrel under its prefix) and starts it.
void LoadModule() {
    const std::string path = ProgramDirectory() + "/../lib/tavrel/tavrel-portal.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* input = module == nullptr ? nullptr : dlsym(module, PortalInputSymbol);
    void* start = module == nullptr ? nullptr : dlsym(module, StartPortalSymbol);
    if (input == nullptr || start == nullptr) {
        std::fprintf(stderr, "Tavrel: 无法载入门户模块：%s\n", dlerror());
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
