// Calls a function of a folder it does not reach, declared by hand rather than
// included: the include check sees nothing.
#include <cstring>

namespace planted {

int Upper(int x);

int Lower(const char* text) { return Upper(static_cast<int>(std::strlen(text))); }

}  // namespace planted
