// Reads the environment with no header but <string>, which declares
// std::getenv: the include check lets it through, the symbol gate must not.
#include <string>

namespace planted {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

}  // namespace planted
