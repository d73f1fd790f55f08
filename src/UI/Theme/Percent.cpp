#include "UI/Theme/Percent.h"

#include <cmath>

QString percent(double fraction)
{
    // std::round rounds halves away from zero
    return QString::number(static_cast<long long>(std::round(fraction * 100))) + QLatin1Char('%');
}
