#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/DataAccess.h"

namespace preview {

// What the catalogue holds about the code an UPDATE can set off: the
// triggers, the routines they reach, and the foreign keys that carry an
// update on to other tables. Names are trimmed of their padding.
struct TriggerCatalogue {
    struct Trigger {
        std::string name;
        std::string table;  // empty for a database trigger
        std::int64_t type = 0;
        bool active = true;
        std::optional<std::string> source;
        // The check constraint the server made it for; empty for a trigger of the schema's own.
        std::string checkConstraint = {};
    };
    enum class RoutineKind { Procedure, Function };
    struct Routine {
        RoutineKind kind = RoutineKind::Procedure;
        std::string package;  // empty outside a package
        std::string name;
        // A packaged routine's is its package body's.
        std::optional<std::string> source;
        bool external = false;  // a declared external function or an external engine's routine
    };
    struct Dependency {
        std::string dependent;
        int dependentType = 0;
        std::string dependedOn;
        int dependedOnType = 0;
        std::string dependedOnPackage;
    };
    struct ForeignKey {
        std::string parent;
        std::string child;
        std::string updateRule;
        std::string deleteRule;
    };
    // A table a view is drawn from: writing the view writes it.
    struct ViewBase {
        std::string view;
        std::string table;
    };
    // A column an insert fills from a sequence of its own (an identity
    // column): no code names that sequence, yet every row inserted takes a
    // number from it.
    struct IdentityColumn {
        std::string table;
        std::string column;
        std::string sequence;
    };
    // A view's own SELECT: an UPDATE through the view runs its conditions at
    // every row, and what they call runs with them.
    struct ViewDefinition {
        std::string view;
        std::optional<std::string> source;
    };
    // A column of a domain with a CHECK: the server tries the condition on
    // every row a statement writes, and what it calls runs with it.
    struct DomainCheck {
        std::string table;
        std::string column;
        std::string domain;
        std::optional<std::string> source;
    };
    // An index on an expression: every row a statement writes has its key
    // worked out, and what the expression calls runs with it.
    struct ExpressionIndex {
        std::string table;
        std::string index;
        bool active = true;
        std::optional<std::string> source;
    };
    // Written out whole or in part, the rest left empty.
    TriggerCatalogue(std::vector<Trigger> triggers_ = {}, std::vector<Routine> routines_ = {},
                     std::vector<Dependency> dependencies_ = {},
                     std::vector<ForeignKey> foreignKeys_ = {},
                     std::vector<ViewBase> viewBases_ = {},
                     std::vector<IdentityColumn> identityColumns_ = {},
                     std::vector<ViewDefinition> viewDefinitions_ = {},
                     std::vector<DomainCheck> domainChecks_ = {},
                     std::vector<ExpressionIndex> expressionIndexes_ = {})
        : triggers(std::move(triggers_)),
          routines(std::move(routines_)),
          dependencies(std::move(dependencies_)),
          foreignKeys(std::move(foreignKeys_)),
          viewBases(std::move(viewBases_)),
          identityColumns(std::move(identityColumns_)),
          viewDefinitions(std::move(viewDefinitions_)),
          domainChecks(std::move(domainChecks_)),
          expressionIndexes(std::move(expressionIndexes_)) {}

    std::vector<Trigger> triggers;
    std::vector<Routine> routines;
    std::vector<Dependency> dependencies;
    std::vector<ForeignKey> foreignKeys;
    std::vector<ViewBase> viewBases;
    std::vector<IdentityColumn> identityColumns;
    std::vector<ViewDefinition> viewDefinitions;
    std::vector<DomainCheck> domainChecks;
    std::vector<ExpressionIndex> expressionIndexes;
};

// A trigger the preview would set off that may leave something its
// rollback cannot undo, and what.
struct FlaggedTrigger {
    std::string name;
    std::string event;  // "after update on GOODS", "on connect"
    // "uses sequence GEN_X", "through procedure P: IN AUTONOMOUS TRANSACTION",
    // "cannot tell: procedure P has no stored source".
    std::vector<std::string> effects;
    // A database trigger: it runs when the preview connects or ends, whether
    // or not a statement is sent.
    bool firesAnyway = false;
};

TriggerCatalogue readTriggerCatalogue(db::DataAccess& data);

// The active triggers an UPDATE of each of `updatedTables` fires (with the
// tables their cascading foreign keys update and those a view is drawn
// from) and the database triggers, those among them that reach an effect,
// in catalogue order; then the views updated, the domain checks of the
// updated tables' columns and their active indexes on expressions that do.
std::vector<FlaggedTrigger> flagTriggers(const TriggerCatalogue& catalogue,
                                         const std::vector<std::string>& updatedTables);

// A PSQL text with its comments removed and its string literals emptied, so
// that neither can pass for code.
std::string codeOnly(const std::string& source);

}  // namespace preview
