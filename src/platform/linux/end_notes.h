// The lines for standard error that wait until the screen is given back:
// what the radio did not get, a silent radio, what became of the trace.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

class EndNotes {
 public:
  using Clock = std::chrono::steady_clock;

  void Add(std::string line) { lines_.push_back(std::move(line)); }

  // Writes the lines to standard error. On a terminal they start on a line
  // of their own unless `at_line_start` (the terminal's cursor stands where
  // the screen's was after its last update), and a terminal that takes
  // nothing gets until `deadline`, at least a moment.
  void Write(Clock::time_point deadline, bool at_line_start) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace platform
