// The file rules written once (file_rules.cpp) that each backend's own save
// code calls: how temporaries are named and which leftovers a save may remove.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel {

// A leftover this young may belong to a save still running in another process,
// container or machine sharing the folder, so it is never removed.
constexpr std::int64_t LeftoverAgeSeconds = std::int64_t{24} * 3600;

// A fresh name for a temporary beside the target: ".tavrel-", 16 random
// lower-case hexadecimal digits, ".tmp". Short whatever the target's name, and
// unguessable, so that no one can take it first. Any thread.
std::string TemporaryName();

// Whether name has exactly the shape TemporaryName gives. Any thread.
bool IsTemporaryName(std::string_view name);

// What the backend found out about a folder entry named like a temporary.
struct LeftoverFacts {
    bool plainFile = false;      // a regular file, not a link, folder or anything else
    bool ownedByCaller = false;  // its owner is the user this process runs as
    std::int64_t ageSeconds = 0;  // since it was last written (negative when that lies ahead)
};

// Whether a save may remove the entry: a temporary of exactly Tavrel's shape,
// a plain file of the caller's, untouched for LeftoverAgeSeconds. Nothing else
// in a folder is ever removed. Any thread.
bool IsOwnLeftover(std::string_view name, const LeftoverFacts& facts);

}  // namespace tavrel
