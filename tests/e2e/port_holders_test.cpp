// Another program reading the port takes the radio's answers: SKELDAVO names
// it at start and in the word at the end about a radio that never answered.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/pc_terms.h"

namespace e2e {
namespace {

// Whether `pid` has `path` open.
bool HoldsOpen(pid_t pid, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 16; ++fd) {
    char target[PATH_MAX];
    const ssize_t length = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == path) return true;
  }
  return false;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(PortHoldersE2e, CatOnThePortIsNamedAtStartAndAtTheEnd) {
  Launch launch;
  launch.interactive_shell = true;
  Session s(launch);
  ASSERT_TRUE(s.WaitForPrompt(0, kLimit));
  s.TypeLine("cat " + s.RadioPath() + " >/dev/null &");
  const pid_t cat = s.FindJob(kLimit);
  ASSERT_GT(cat, 0);
  ASSERT_TRUE(s.WaitUntil([&] { return HoldsOpen(cat, s.RadioPath()); }, "cat reading the port"));

  s.TypeLine(CommandLine({kProgramPath}));
  ASSERT_GT(s.FindJob(kLimit), 0);
  const std::string named = s.RadioPath() + " is open in process " + std::to_string(cat) +
                            " (cat) too: it may be taking the radio's answers";
  // At start, before the screen.
  ASSERT_TRUE(s.WaitUntil([&] { return s.TerminalBytes().find("skeldavo: " + named) != std::string::npos; },
                          "the line that names cat at start"));
  // The radio stays silent: NO ANSWER, then Esc, and the word at the end.
  ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(14, 67, 11) == " NO ANSWER "; }, "NO ANSWER", kLimit));
  const size_t before_end = s.TerminalBytes().size();
  s.Press(Key::kEsc);
  ASSERT_TRUE(s.WaitForPrompt(before_end, kLimit));
  const std::string end = s.TerminalBytes().substr(before_end);
  EXPECT_NE(end.find(" polls: " + named + "; else is it on"), std::string::npos) << Escaped(end);
  EXPECT_EQ(Count(s.TerminalBytes(), named), 2u);
  s.TypeLine("kill " + std::to_string(cat));
}

}  // namespace
}  // namespace e2e
