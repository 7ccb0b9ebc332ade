// The default data source lies in the runtime home, found by the same rule as the registry file:
// $VOSK_HOME, else an absolute $XDG_DATA_HOME/vosk, else ~/.local/share/vosk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sql/sql.h"

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied before the change below, because setenv or unsetenv may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Holds the caller's pointer, not a copy, so the name must outlive the object, as the string
    // literals passed below do.
    const char* name_;
    // Empty when the variable was unset on entry, which the destructor keeps distinct from set to
    // an empty string.
    std::optional<std::string> old_;
};

TEST(RuntimeHome, DefaultDatabaseFollowsTheHomeRule) {
    const char* base = std::getenv("VOSK_HOME");
    // Built before the loop changes VOSK_HOME; the process id keeps concurrent runs apart.
    std::string root =
        std::string(base && *base ? base : "/tmp") + "/home-rule-" + std::to_string(::getpid());
    struct Case {
        // nullopt unsets the variable, while the last row's empty string sets it to nothing and
        // expects the same result as unset.
        std::optional<std::string> voskHome, xdgDataHome;
        std::string expected;
    } cases[] = {
        {root + "/vosk-home", root + "/data", root + "/vosk-home"},
        {std::nullopt, root + "/data", root + "/data/vosk"},
        {std::nullopt, std::string("relative/data"), root + "/user/.local/share/vosk"},
        {std::nullopt, std::nullopt, root + "/user/.local/share/vosk"},
        {std::string(), std::nullopt, root + "/user/.local/share/vosk"},
    };
    {
        EnvVar home("HOME", root + "/user");
        for (const Case& c : cases) {
            // Both are restored at the end of each pass, while HOME stays replaced for the whole
            // loop.
            EnvVar vosk("VOSK_HOME", c.voskHome);
            EnvVar xdg("XDG_DATA_HOME", c.xdgDataHome);
            EXPECT_EQ(vosk::sql::RuntimeHomeDir(), c.expected)
                << "VOSK_HOME=" << c.voskHome.value_or("(unset)")
                << " XDG_DATA_HOME=" << c.xdgDataHome.value_or("(unset)");
            EXPECT_EQ(vosk::sql::DefaultDatabasePath(), c.expected + "/vosk.db");
        }
    }
    std::error_code ec;
    // With an error_code, a failed removal is not thrown and leaves the test's result alone.
    std::filesystem::remove_all(root, ec);
}

}  // namespace
