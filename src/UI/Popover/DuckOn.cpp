/*
 * Answers from the mixer's state alone; active ducking is tested first, so it outranks a skipped
 * meeting.
 */
#include "UI/Popover/DuckOn.h"

#include "Model/Mixer.h"

bool duckOn(const Mixer& mixer)
{
    if (mixer.isDucking())
        return true;
    if (mixer.meeting().apps.empty() && mixer.meeting().tabs.empty())
        return false;
    if (mixer.skippedMeeting() || !mixer.duckEnabled())
        return false;
    return mixer.currentMode().duckLevel.has_value();
}
