#include "app/script_view.h"

#include "text/messages.h"

namespace tavrel {

namespace {

// Above the limit, where 0 means none.
bool Over(std::size_t length, std::size_t limit) { return limit != 0 && length > limit; }

// The first bytes of a line, at most count, never half a two-byte character.
std::string_view StartOf(std::string_view line, std::size_t count) {
    std::size_t end = 0;
    while (end < line.size()) {
        const std::size_t step = static_cast<unsigned char>(line[end]) >= 0x80 ? 2 : 1;
        if (end + step > count) break;
        end += step;
    }
    return line.substr(0, end);
}

}  // namespace

bool HasLongLine(std::string_view text, std::size_t limit, std::size_t carry) {
    for (std::size_t start = 0;;) {
        const std::size_t newline = text.find('\n', start);
        std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        if (end > start && newline != std::string_view::npos && text[end - 1] == '\r') --end;  // the line end is no part of the line
        if (end - start + carry > limit) return true;
        if (newline == std::string_view::npos) return false;
        carry = 0;
        start = newline + 1;
    }
}

ScriptView ChooseScriptView(std::string_view script, EditBoxCapacity capacity) {
    if (Over(script.size(), capacity.text) || (capacity.line != 0 && HasLongLine(script, capacity.line))) {
        // The part shown has short lines only: they wrap.
        return {{true, true}, true};
    }
    return {{!HasLongLine(script, UnwrapLineLength), false}, false};
}

std::string ShownPart(std::string_view script, EditBoxCapacity capacity) {
    std::string shown;
    for (std::size_t start = 0; start < script.size();) {
        if (capacity.text != 0 && shown.size() >= capacity.text) {
            shown += FillText(MsgScriptNotShown, {std::to_string(script.size())}) + "\r\n";
            break;
        }
        const std::size_t newline = script.find('\n', start);
        const std::size_t next = newline == std::string_view::npos ? script.size() : newline + 1;
        std::string_view line = script.substr(start, next - start);
        std::string_view end;
        if (line.ends_with("\r\n")) {
            end = "\r\n";
        } else if (line.ends_with('\n')) {
            end = "\n";
        }
        line.remove_suffix(end.size());
        if (Over(line.size(), capacity.line)) {
            shown += StartOf(line, ShownLineStart);
            shown += FillText(MsgLineNotShown, {std::to_string(line.size())});
            shown += end;
        } else {
            shown += script.substr(start, next - start);
        }
        start = next;
    }
    return shown;
}

}  // namespace tavrel
