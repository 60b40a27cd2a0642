#include "commands/settings.h"

#include "cat/codes.h"
#include "cat/frequency.h"
#include "commands/switches.h"

namespace commands {

// Until start-up gives them their values (kStartUp).
double Frequency = 0;
uint8_t Mode = 0;
uint8_t Offset = 0;
double SatTxFrequency = 0;
double SatRxFrequency = 0;
uint8_t SatTxMode = 0;
uint8_t SatRxMode = 0;
bool CatOn = false;
bool PttOn = false;
bool AqsOn = false;
bool FullDuplexOn = false;
bool CtcssOn = false;
uint8_t Key = 0;

namespace {

using screen::ScreenCell;

// The CTSS cell while no tone is on, as the CTCSS menu writes it.
constexpr const char* kCtcssOffText = " OFF ";

StartUpRow FrequencyRow(double& setting, double mhz, ScreenCell cell) {
  return {[&setting, mhz] { setting = mhz; }, [&setting] { return cat::FrequencyText(setting); },
          cell};
}

StartUpRow ModeRow(uint8_t& setting, uint8_t mode, ScreenCell cell) {
  return {[&setting, mode] { setting = mode; }, [&setting] { return cat::ModeName(setting); },
          cell};
}

StartUpRow OffsetRow(uint8_t& setting, uint8_t offset, ScreenCell cell) {
  return {[&setting, offset] { setting = offset; },
          [&setting] { return cat::OffsetName(setting); }, cell};
}

// A switch starts off, with its start text in its cell.
StartUpRow SwitchRow(const Switch& s) {
  return {[&s] { s.flag = false; }, [&s] { return texts::Text(s.start_text); }, s.cell};
}

// Setting by setting, its start-up value and the cell its text goes to.
const StartUpRow kStartUpRows[] = {
    StartUpRow{[] { CtcssOn = false; }, [] { return texts::Text(kCtcssOffText); },
               screen::kCtcssCell},
    FrequencyRow(Frequency, 145.0, screen::kFrequencyCell),
    ModeRow(Mode, cat::kModeFmw, screen::kModeCell),
    ModeRow(SatTxMode, cat::kModeFmw, screen::kSatTxModeCell),
    ModeRow(SatRxMode, cat::kModeUsb, screen::kSatRxModeCell),
    OffsetRow(Offset, cat::kOffsetSimplex, screen::kOffsetCell),
    SwitchRow(kCatSwitch),
    SwitchRow(kPttSwitch),
    SwitchRow(kAqsSwitch),
    SwitchRow(kFullDuplexSwitch),
    FrequencyRow(SatTxFrequency, 145.91, screen::kSatTxFrequencyCell),
    FrequencyRow(SatRxFrequency, 435.91, screen::kSatRxFrequencyCell),
};

}  // namespace

const std::span<const StartUpRow> kStartUp{kStartUpRows};

}  // namespace commands
