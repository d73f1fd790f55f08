#pragma once

#include <ostream>

// The `--list` diagnostic: the audio process objects, the permission, the playing and recording
// processes with their responsible processes, and the applications they group into.
void printProcessListing(std::ostream& out);
