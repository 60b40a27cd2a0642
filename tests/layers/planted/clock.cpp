// Reads the clock through <chrono>, which a pure folder may include for time
// as values.
#include <chrono>

namespace planted {

long long Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace planted
