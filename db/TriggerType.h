#pragma once

#include <cstdint>

namespace db {

// What RDB$TRIGGERS.RDB$TRIGGER_TYPE says about when a trigger fires.

// The row actions a table trigger's type encodes.
enum class TriggerAction { Insert = 1, Update = 2, Delete = 3 };

// The first database trigger's type (on connect); the database triggers
// follow it, the DDL triggers lie far above.
inline constexpr std::int64_t kOnConnectTrigger = 8192;

// A trigger of a table or a view, as against one of the database or of DDL.
constexpr bool isTableTrigger(std::int64_t type) { return type >= 1 && type < kOnConnectTrigger; }

// A table trigger's type holds up to three actions, two bits each, in the
// order its definition names them, over the phase bit (0 before, 1 after),
// all offset by one: "before insert or update" is 17, "before update or
// insert" 11.
constexpr bool triggerFiresOn(std::int64_t type, TriggerAction action) {
    if (!isTableTrigger(type)) return false;
    for (int slot = 1; slot <= 3; ++slot) {
        if ((((type + 1) >> (slot * 2 - 1)) & 3) == static_cast<int>(action)) return true;
    }
    return false;
}

constexpr bool isAfterTrigger(std::int64_t type) { return ((type + 1) & 1) != 0; }

}  // namespace db
