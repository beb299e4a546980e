#include <gtest/gtest.h>

#include <optional>

#include "TestDatabase.h"

using testing_support::TestDatabase;

namespace {

// The setting stays in the database's header: each attachment either changes
// it or, given nothing, leaves what the one before it set.
TEST(FbAttachmentForcedWrites, FollowTheOptionAndStayWhenNoneIsGiven) {
    TestDatabase database;
    struct Step {
        std::optional<bool> option;
        const char* seen;
    };
    for (const Step& step : {Step{false, "0"}, Step{std::nullopt, "0"}, Step{true, "1"},
                             Step{std::nullopt, "1"}, Step{false, "0"}}) {
        db::AttachOptions options;
        options.database = database.path();
        options.user = "SYSDBA";
        options.password = "masterkey";
        options.forcedWrites = step.option;
        auto attachment = db::FbAttachment::attach(db::FbClient::load(), options);
        EXPECT_EQ(attachment->query("SELECT MON$FORCED_WRITES FROM MON$DATABASE").data.at(0).at(0),
                  step.seen)
            << (step.option ? (*step.option ? "on" : "off") : "none");
    }
}

}  // namespace
