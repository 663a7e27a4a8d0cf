/*
 * Checks how the local and roaming data folders are chosen from XDG_DATA_HOME, XDG_CONFIG_HOME and
 * HOME. Each row sets all three variables, calls both functions and expects either both paths or
 * both errors.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace lumo::platform {
namespace {

using test::ScopedEnv;

TEST(UserFolders, xdg_variable_when_absolute_else_below_home_else_an_error) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        const char* local;  // empty: an error
        const char* roaming;
    };
    // Both XDG variables get the same value, so a usable one gives the same path twice. An empty
    // or relative value counts as unset: "relative/xdg" with HOME "/home/u" falls back to
    // "/home/u/.local/share". A relative HOME is refused as well, which leaves an error.
    for (const Case& c : std::vector<Case>{
             {"/xdg/place", "/home/u", "/xdg/place", "/xdg/place"},
             {std::nullopt, "/home/u", "/home/u/.local/share", "/home/u/.config"},
             {"", "/home/u", "/home/u/.local/share", "/home/u/.config"},
             {"relative/xdg", "/home/u", "/home/u/.local/share", "/home/u/.config"},
             {"/xdg/place", std::nullopt, "/xdg/place", "/xdg/place"},
             {std::nullopt, std::nullopt, "", ""},
             {"relative", "also/relative", "", ""},
         }) {
        ScopedEnv env("XDG_DATA_HOME", c.xdg);
        env.set("XDG_CONFIG_HOME", c.xdg).set("HOME", c.home);
        const std::string where = c.xdg.value_or("(unset)") + " / " + c.home.value_or("(unset)");
        auto local = local_app_data_dir();
        auto roaming = roaming_app_data_dir();
        // Tests the first character, so an empty string selects the error branch for both
        // functions.
        if (*c.local) {
            ASSERT_TRUE(local) << where;
            EXPECT_EQ(*local, c.local) << where;
            ASSERT_TRUE(roaming) << where;
            EXPECT_EQ(*roaming, c.roaming) << where;
        } else {
            ASSERT_FALSE(local) << where;
            // The message must name the variable belonging to that folder, so the two errors can
            // be told apart.
            EXPECT_NE(local.error().message().find("XDG_DATA_HOME"), std::string::npos);
            ASSERT_FALSE(roaming) << where;
            EXPECT_NE(roaming.error().message().find("XDG_CONFIG_HOME"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace lumo::platform
