// The operator script of VELLICOR_START_COMMANDS as end-to-end tools write it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/StartCommands.h"

namespace {

struct Case {
    std::string list;
    std::vector<vellicor::StartAction> expected;
};

TEST(StartCommands, EachItemIsAClickOrATypedText) {
    const std::vector<Case> cases = {
        {"", {}},
        {"1005", {{1005, false, u""}}},
        {"1001=COM5,1000=1,1005,1003",
         {{1001, true, u"COM5"}, {1000, true, u"1"}, {1005, false, u""}, {1003, false, u""}}},
        // Empty items are skipped; an empty text after "=" still types (clears the field).
        {",1000=,,1005,", {{1000, true, u""}, {1005, false, u""}}},
        // The text runs to the next comma, "=" and UTF-8 included.
        {"1000=a=b,1001=端口", {{1000, true, u"a=b"}, {1001, true, u"端口"}}},
    };
    for (const Case& c : cases) {
        const std::vector<vellicor::StartAction> actions = vellicor::ParseStartActions(c.list);
        ASSERT_EQ(actions.size(), c.expected.size()) << c.list;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            EXPECT_EQ(actions[i].id, c.expected[i].id) << c.list;
            EXPECT_EQ(actions[i].type, c.expected[i].type) << c.list;
            EXPECT_EQ(actions[i].text, c.expected[i].text) << c.list;
        }
    }
}

}  // namespace
