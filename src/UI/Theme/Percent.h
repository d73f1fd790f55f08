#pragma once

#include <QString>

// A fraction as a whole percentage ("30%", "-13%"), halves rounded away from zero.
QString percent(double fraction);
