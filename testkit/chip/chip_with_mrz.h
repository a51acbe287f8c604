#pragma once
// The identity-card chip of the fixtures carrying another holder's machine-readable zone: DG1
// holds the given zone, the security object is signed again over the files, and the chip opens
// with the given key.

#include <string>
#include <vector>

#include "testkit/chip/simulated_chip.h"

namespace tvx::testkit {

// DG1 (61 { 5F1F zone }) of a zone given as its lines.
Bytes dg1OfZone(const std::vector<std::string>& lines);

SimulatedChip::Configuration cardChipWithZone(const std::vector<std::string>& lines, const std::string& mrzKey);

// The holder of the service double's recognition answer (its "MRZ" entry).
std::vector<std::string> serviceDoubleCardZone();

}  // namespace tvx::testkit
