#include "app/player.h"

#include "app/script_box.h"
#include "platform/platform.h"
#include "text/messages.h"
#include "text/script.h"

namespace tavrel {

std::atomic<std::int32_t> RunningFlag{0};

namespace {

constexpr std::int64_t NanosecondsPerMs = 1000000;
constexpr std::int64_t LinePause = 1000 * NanosecondsPerMs;
// An empty script's pass: a poll period, so a cleared flag is seen at once without spinning.
constexpr std::int64_t EmptyPass = 10 * NanosecondsPerMs;
// Further behind than this, the machine was suspended or stalled: start the timeline
// again from now rather than firing every missed click in a burst.
constexpr std::int64_t MaxLag = 1000 * NanosecondsPerMs;

// Extends the timeline by the pause and waits until its end.
void PauseUntil(std::int64_t& timeline, std::int64_t pause) {
    const std::int64_t now = MonotonicNanoseconds();
    if (now - timeline > MaxLag) timeline = now;
    timeline += pause;
    WaitUntil(timeline);
}

// Clicks at the line's point; the first click the system refuses is told to the
// user, once for this player, and the player goes on as if it had landed.
void Click(const ByteText& line, std::int32_t kind, bool& told) {
    const ClickPoint p = ReadClickLine(line);
    if (ClickAt(p.x, p.y, kind) || told) return;
    told = true;
    ShowNotice(MsgClickBlocked);
}

}  // namespace

std::uint32_t StartPlayback(std::int32_t) {
    RunningFlag.store(1);
    StartThread(ScriptPlayer, 0);
    return 0;
}

std::uint32_t StopPlayback(std::int32_t) {
    RunningFlag.store(0);
    return 0;
}

// Each line starts at the sum of the pauses before it on one timeline, which
// runs on across passes: the cost of clicks and late wake-ups never accumulates.
std::uint32_t ScriptPlayer(std::int32_t) {
    // The player's own copy: later edits of ScriptBox reach only later players.
    const std::vector<ByteText> lines = SplitText(ScriptText(), LineEnd);
    std::int64_t timeline = MonotonicNanoseconds();
    bool toldBlocked = false;
    while (RunningFlag.load() != 0) {
        if (lines.empty()) PauseUntil(timeline, EmptyPass);
        for (const ByteText& line : lines) {
            switch (ClassifyLine(line)) {
                case LineKind::LeftClick:
                    Click(line, ClickLeft, toldBlocked);
                    break;
                case LineKind::RightClick:
                    Click(line, ClickRight, toldBlocked);
                    break;
                case LineKind::Delay: {
                    const std::int32_t delay = ReadDelayLine(line);
                    if (delay > 0) PauseUntil(timeline, delay * NanosecondsPerMs);
                    break;
                }
                case LineKind::None:
                    break;
            }
            PauseUntil(timeline, LinePause);
        }
    }
    return 0;
}

}  // namespace tavrel
