#include "commands/settings.h"

namespace commands {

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

}  // namespace commands
