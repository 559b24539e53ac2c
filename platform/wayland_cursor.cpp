// Portal module, cursor position: the screen-cast streams' cursor metadata
// (SPA_META_Cursor) on a PipeWire thread, placed by each stream's area in global
// logical coordinates; X11 asks XQueryPointer and Windows GetCursorPos instead.
#ifdef _WIN32
#error "wayland_cursor.cpp belongs to the Linux build only"
#endif

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <memory>

#include "platform/wayland_portal.h"

namespace tavrel {

namespace {

// Cursor metadata with room for a bitmap of size x size pixels: GNOME's is fixed at 384.
constexpr std::int32_t CursorMetaSize(std::int32_t size) {
    return static_cast<std::int32_t>(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + size * size * 4;
}

struct CursorStream {
    PortalStream area;
    std::int32_t videoWidth = 0, videoHeight = 0;  // the negotiated frame size
    pw_stream* stream = nullptr;
    spa_hook listener{};
};

struct CursorState {
    std::mutex mutex;  // guards the position
    bool known = false;
    std::int32_t x = 0, y = 0;
    // Owned by the PipeWire thread once it runs.
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    std::vector<std::unique_ptr<CursorStream>> streams;
};
CursorState gCursor;

// A frame's metadata: the cursor's place on that stream, in its pixels, scaled to its logical area.
void OnProcess(void* data) {
    auto* s = static_cast<CursorStream*>(data);
    pw_buffer* buffer = nullptr;
    // Only the newest buffer's cursor counts; older ones go straight back.
    for (pw_buffer* next; (next = pw_stream_dequeue_buffer(s->stream)) != nullptr;) {
        if (buffer != nullptr) pw_stream_queue_buffer(s->stream, buffer);
        buffer = next;
    }
    if (buffer == nullptr) return;
    const auto* cursor = static_cast<const spa_meta_cursor*>(
        spa_buffer_find_meta_data(buffer->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (cursor != nullptr && spa_meta_cursor_is_valid(cursor)) {
        const PortalStream& a = s->area;
        const double sx = s->videoWidth > 0 ? static_cast<double>(a.width) / s->videoWidth : 1.0;
        const double sy = s->videoHeight > 0 ? static_cast<double>(a.height) / s->videoHeight : 1.0;
        const auto x = static_cast<std::int32_t>(a.x + cursor->position.x * sx);
        const auto y = static_cast<std::int32_t>(a.y + cursor->position.y * sy);
        // A stream the cursor has left may report a place outside its area: not where it is.
        if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) {
            std::lock_guard lock(gCursor.mutex);
            gCursor.known = true;
            gCursor.x = x;
            gCursor.y = y;
        }
    }
    pw_stream_queue_buffer(s->stream, buffer);
}

// The format is settled: ask for plain memory buffers (never read) with the cursor
// metadata, and few of them: each maps its metadata, which holds a cursor image of up
// to 384x384 pixels on GNOME, and the desktops would otherwise send 16.
void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* s = static_cast<CursorStream*>(data);
    if (param == nullptr || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) >= 0) {
        s->videoWidth = static_cast<std::int32_t>(info.size.width);
        s->videoHeight = static_cast<std::int32_t>(info.size.height);
    }
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(3, 2, 4),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size, SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64), CursorMetaSize(1), CursorMetaSize(1024))));
    pw_stream_update_params(s->stream, params, 3);
}

void OnStateChanged(void*, pw_stream_state, pw_stream_state state, const char* error) {
    if (state == PW_STREAM_STATE_ERROR) std::fprintf(stderr, "Tavrel: 屏幕流出错：%s\n", error != nullptr ? error : "");
}

const pw_stream_events StreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = OnStateChanged;
    e.param_changed = OnParamChanged;
    e.process = OnProcess;
    return e;
}();

// Raw video of any common layout and size: the portal picks the monitor's.
const spa_pod* VideoFormat(spa_pod_builder* b) {
    const spa_rectangle size = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1), maxSize = SPA_RECTANGLE(16384, 16384);
    const spa_fraction rate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1), maxRate = SPA_FRACTION(1000, 1);
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
}

}  // namespace

bool StartCursorStreams(int fd, const std::vector<PortalStream>& streams) {
    pw_init(nullptr, nullptr);
    gCursor.loop = pw_thread_loop_new("tavrel-cursor", nullptr);
    if (gCursor.loop == nullptr) return false;
    gCursor.context = pw_context_new(pw_thread_loop_get_loop(gCursor.loop), nullptr, 0);
    if (gCursor.context == nullptr) return false;
    pw_thread_loop_lock(gCursor.loop);
    gCursor.core = pw_context_connect_fd(gCursor.context, fd, nullptr, 0);
    bool started = gCursor.core != nullptr;
    for (std::size_t i = 0; started && i < streams.size(); ++i) {
        auto s = std::make_unique<CursorStream>();
        s->area = streams[i];
        s->stream = pw_stream_new(gCursor.core, "tavrel-cursor",
                                  pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (s->stream == nullptr) break;
        pw_stream_add_listener(s->stream, &s->listener, &StreamEvents, s.get());
        std::uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        const spa_pod* params[1] = {VideoFormat(&b)};
        // No buffer mapping: only the metadata is read, never a frame.
        if (pw_stream_connect(s->stream, PW_DIRECTION_INPUT, streams[i].node, PW_STREAM_FLAG_AUTOCONNECT, params, 1) < 0) {
            started = false;
        }
        gCursor.streams.push_back(std::move(s));
    }
    if (started) started = pw_thread_loop_start(gCursor.loop) >= 0;
    pw_thread_loop_unlock(gCursor.loop);
    return started;
}

bool LatestCursor(std::int32_t* x, std::int32_t* y) {
    std::lock_guard lock(gCursor.mutex);
    if (!gCursor.known) return false;
    *x = gCursor.x;
    *y = gCursor.y;
    return true;
}

}  // namespace tavrel
