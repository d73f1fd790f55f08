/*
 * Wires the Mixer's service callbacks to the program's reporting and the shared update checker,
 * which is looked up at each call rather than when the set is made.
 */
#include "Model/MixerServices.h"

#include "App/Reporting.h"
#include "App/UpdateChecker.h"

MixerServices MixerServices::standard()
{
    MixerServices services;
    services.event = [](const std::string& name, const Parameters& parameters) { Reporting::event(name, parameters); };
    services.error = [](const std::string& message, const Parameters& tags) { Reporting::error(message, tags); };
    services.applyReporting = [] { Reporting::apply(); };
    services.setUpdatesEnabled = [](bool enabled) { UpdateChecker::shared().setEnabled(enabled); };
    services.checkForUpdates = [] { UpdateChecker::shared().check(); };
    return services;
}
