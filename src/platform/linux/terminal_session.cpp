#include "platform/linux/terminal_session.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/emergency_restore.h"
#include "platform/linux/reason.h"
#include "platform/pc/renderer.h"

namespace platform {

// A locale object that is let go again: nothing else here depends on the
// locale, and one made the process's own would keep its tables (a hundred
// KiB and more) in memory.
bool LocaleIsUtf8() {
  const locale_t users = newlocale(LC_CTYPE_MASK, "", locale_t{});
  if (users == locale_t{}) return false;  // unknown: the "C" locale's ASCII
  const char* codeset = nl_langinfo_l(CODESET, users);
  const bool utf8 = codeset != nullptr &&
                    (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  freelocale(users);
  return utf8;
}

std::string TerminalRefusal(int input_fd, int output_fd) {
  if (!isatty(input_fd)) return "standard input is not a terminal";
  if (!isatty(output_fd)) return "standard output is not a terminal";
  winsize size{};
  if (ioctl(output_fd, TIOCGWINSZ, &size) != 0) return "cannot read the size of the terminal: " + Reason(errno);
  if (size.ws_col < kLeastColumns || size.ws_row < kLeastRows) {
    return "the terminal is " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
           "; SKELDAVO needs at least " + std::to_string(kLeastColumns) + " x " +
           std::to_string(kLeastRows);
  }
  return {};
}

termios RawMode(termios found) {
  found.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  // The renderer places every character with CUP and never sends a line
  // feed, so there is nothing for the terminal to translate.
  found.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  found.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN | ISIG);
  // read() returns as soon as there is one byte; it is only called when
  // poll() has said that there is, so it never blocks, and 0 means the end.
  found.c_cc[VMIN] = 1;
  found.c_cc[VTIME] = 0;
  return found;
}

TerminalSession::TerminalSession(int input_fd, const termios& found,
                                 std::unique_ptr<TerminalOutput> output, std::string palette_back)
    : input_fd_(input_fd),
      found_(found),
      raw_(RawMode(found)),
      output_(std::move(output)),
      restore_((FitsLastResort(palette_back.size()) ? palette_back : "") + kTerminalRestoreBytes) {
  ArmLastResort();
}

void TerminalSession::Draw(std::string_view bytes) {
  output_->Queue(bytes);
  output_->Push();
  drawn_ = true;
}

void TerminalSession::Take() {
  tcsetattr(input_fd_, TCSANOW, &raw_);
  if (!taken_) ArmLastResort();
  taken_ = true;
}

void TerminalSession::GiveBack(std::string_view last, Clock::time_point deadline) {
  if (!taken_) return;
  // From here the ordinary path writes: the last resort must not write again.
  DisarmEmergencyRestore();
  if (drawn_) {
    if (hung_up_) {
      deadline = Clock::now();
    } else {
      output_->Queue(last);
    }
    output_->Queue(restore_);
    output_->Finish(deadline);
  }
  tcsetattr(input_fd_, TCSANOW, &found_);
  taken_ = false;
}

void TerminalSession::HangUp() {
  hung_up_ = true;
  output_->Discard();
}

void TerminalSession::ArmLastResort() const {
  EmergencyTerminal terminal{input_fd_, found_, output_->Descriptor(), output_->OwnDescriptor()};
  restore_.copy(terminal.restore, sizeof terminal.restore);
  terminal.restore_size = static_cast<unsigned>(std::min(restore_.size(), sizeof terminal.restore));
  ArmEmergencyRestore(terminal);
}

}  // namespace platform
