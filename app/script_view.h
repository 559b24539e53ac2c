// How the script box shows a script: whole and wrapped, whole and scrolling
// sideways, or, beyond what the box keeps up with, only its start and
// read-only while the whole script is kept aside. The one place that decides it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tavrel {

// A line longer than this (bytes) scrolls sideways: wrapping lays a line out
// again at every change, in time that grows with the square of its length.
inline constexpr std::size_t UnwrapLineLength = 10000;
// How much of a line too long to show stands in its place, in bytes.
inline constexpr std::size_t ShownLineStart = 200;

struct ScriptView {
    EditBoxStyle style;
    bool inPart = false;  // the box shows ShownPart; the whole script is kept aside
};

// Whether text has a line (ended by "\n") longer than limit bytes; carry is
// the length of the line that text continues.
bool HasLongLine(std::string_view text, std::size_t limit, std::size_t carry = 0);

// How to show script in a box of this capacity.
ScriptView ChooseScriptView(std::string_view script, EditBoxCapacity capacity);

// What the box shows of a script shown in part: every line too long to show
// cut to its start and a notice with its length; once the shown text reaches
// the capacity, a notice with the script's length in place of the rest.
std::string ShownPart(std::string_view script, EditBoxCapacity capacity);

}  // namespace tavrel
