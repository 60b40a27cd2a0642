// The environment as the program reads it, once: what each variable gives,
// unset and set.
#include "platform/linux/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace platform {
namespace {

// Sets the variables for one test and puts back what they were.
class Variables {
 public:
  // Each old value is read before its variable is changed, so the destructor can undo the change.
  // The object needs a name in the test: an unnamed temporary would put everything back at the end
  // of its own statement.
  explicit Variables(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* before = getenv(name.c_str());
      // The text is copied because setenv and unsetenv may invalidate the pointer from getenv. A
      // null pointer becomes nullopt, which keeps unset apart from set but empty.
      saved_[name] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // Objects in one test are destroyed in reverse order, so a later one first puts back what an
  // earlier one had set, and the earlier one then restores the values from before the test.
  ~Variables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Holds one entry for each name given; nullopt means the variable was unset and must be removed
  // again.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Environment, EachVariableIsHandedDown) {
  const Variables set({{"TERM", "xterm-256color"},
                       {"COLORTERM", "truecolor"},
                       {"TMUX", "/tmp/tmux-0/default,1,0"},
                       {"ESCDELAY", "300"},
                       {"SKELDAVO_PORT", "/dev/ttyUSB3"},
                       {"SKELDAVO_COLOURS", "high-contrast"},
                       {"SKELDAVO_RENDER", "full"}});
  const Environment environment = ReadEnvironment();
  EXPECT_EQ(environment.terminal.term, "xterm-256color");
  EXPECT_EQ(environment.terminal.colorterm, "truecolor");
  EXPECT_TRUE(environment.terminal.in_tmux);
  EXPECT_EQ(environment.escdelay, "300");
  EXPECT_EQ(environment.port, "/dev/ttyUSB3");
  EXPECT_EQ(environment.colours, "high-contrast");
  EXPECT_TRUE(environment.render_full);
  EXPECT_EQ(DefaultPort(environment), "/dev/ttyUSB3");
}

TEST(Environment, UnsetVariablesGiveNothingAndTheFirstPort) {
  // SKELDAVO_RENDER is set here, to a value other than "full", so render_full must depend on the
  // text and not on mere presence.
  const Variables unset({{"TERM", std::nullopt},
                         {"COLORTERM", std::nullopt},
                         {"TMUX", std::nullopt},
                         {"ESCDELAY", std::nullopt},
                         {"SKELDAVO_PORT", std::nullopt},
                         {"SKELDAVO_COLOURS", std::nullopt},
                         {"SKELDAVO_RENDER", "partial"}});
  const Environment environment = ReadEnvironment();
  EXPECT_EQ(environment.terminal.term, "");
  EXPECT_EQ(environment.terminal.colorterm, std::nullopt);
  EXPECT_FALSE(environment.terminal.in_tmux);
  EXPECT_EQ(environment.escdelay, std::nullopt);
  EXPECT_EQ(environment.colours, std::nullopt);
  EXPECT_FALSE(environment.render_full);
  EXPECT_EQ(DefaultPort(environment), "/dev/ttyS0");
  // Set but empty names no device either.
  const Variables empty({{"SKELDAVO_PORT", std::string()}});
  // The environment is read again because the earlier result was filled before the port was set to
  // an empty string.
  EXPECT_EQ(DefaultPort(ReadEnvironment()), "/dev/ttyS0");
}

}  // namespace
}  // namespace platform
