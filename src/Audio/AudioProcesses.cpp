/*
 * Reads the audio system's process objects into plain records and gathers them into applications.
 * groupByApp traces each record to its responsible process, from there to a running application,
 * and merges records whose application has the same bundle identifier. No results are kept between
 * calls, so a listing describes the moment it was taken.
 */
#include "Audio/AudioProcesses.h"

#include "platform/responsibility/Responsibility.h"
#include "platform/workspace/Workspace.h"

#include <map>
#include <unistd.h>

namespace ca = platform::coreaudio;
using platform::workspace::RunningApplication;

namespace {

// The responsible pid by the platform's function, or the pid itself when the function cannot tell or
// the platform has none.
pid_t responsibleBy(const platform::responsibility::ResponsibleFn& fn, pid_t pid)
{
    if (fn) {
        if (const pid_t responsible = fn(pid); responsible >= 1)
            return responsible;
    }
    return pid;
}

bool readFlag(AudioObjectID object, ca::AudioObjectPropertySelector selector)
{
    ca::UInt32 value = 0;
    // A property that cannot be read counts as false.
    return CoreAudioAccess::readValue(object, selector, value) && value != 0;
}

AudioProcess readProcess(AudioObjectID object)
{
    AudioProcess process;
    process.objectID = object;
    ca::SInt32 pid = -1;
    // A failed read leaves -1, which groupByApp skips along with every other pid below 1.
    process.pid = CoreAudioAccess::readValue(object, ca::kAudioProcessPropertyPID, pid) ? pid : -1;
    process.bundleID = CoreAudioAccess::readString(object, ca::kAudioProcessPropertyBundleID);
    process.isRunningOutput = readFlag(object, ca::kAudioProcessPropertyIsRunningOutput);
    process.isRunningInput = readFlag(object, ca::kAudioProcessPropertyIsRunningInput);
    return process;
}

// The running application a process belongs to: its responsible process's, else its own.
std::optional<RunningApplication> owningApplication(const AudioProcess& process, pid_t responsible)
{
    const auto& workspace = platform::workspace::shared();
    if (auto app = workspace.runningApplication(responsible))
        return app;
    return workspace.runningApplication(process.pid);
}

} // namespace

std::vector<AudioProcess> AudioProcesses::list()
{
    const auto objects = CoreAudioAccess::readArray<AudioObjectID>(
        ca::kAudioObjectSystemObject, ca::kAudioHardwarePropertyProcessObjectList, ca::kAudioObjectPropertyScopeGlobal);
    std::vector<AudioProcess> processes;
    processes.reserve(objects.size());
    for (AudioObjectID object : objects)
        processes.push_back(readProcess(object));
    return processes;
}

std::vector<AudioApp> AudioProcesses::groupByApp(const std::vector<AudioProcess>& processes)
{
    const pid_t ownPid = ::getpid();
    // Looked up on every grouping, so that a function installed later is the one used.
    const auto responsibleFn = platform::responsibility::lookup();
    std::map<std::string, std::size_t> positions;
    std::vector<AudioApp> apps;
    for (const AudioProcess& process : processes) {
        if (process.pid <= 0 || process.pid == ownPid)
            continue;
        const pid_t responsible = responsibleBy(responsibleFn, process.pid);
        // A helper process has a pid of its own, so the check above misses those this program is
        // responsible for.
        if (responsible == ownPid)
            continue;
        const auto app = owningApplication(process, responsible);
        // Processes without a running application, such as daemons, end here, as do applications
        // that are not Regular or have no identifier to group by.
        if (!app || app->activationPolicy != platform::workspace::ActivationPolicy::Regular || !app->bundleIdentifier)
            continue;
        const std::string& bundleID = *app->bundleIdentifier;
        // The map holds indices rather than pointers, because push_back may move the entries. For
        // processes of A, B and A again, A gets 0 and B gets 1; the third finds A's 0 and adds to
        // that entry. The result keeps the order of first appearance, not the map's sorting.
        auto [position, isNew] = positions.try_emplace(bundleID, apps.size());
        if (isNew)
            apps.push_back(
                AudioApp { bundleID, app->localizedName.value_or(bundleID), app->processIdentifier, {}, false, false });
        AudioApp& entry = apps[position->second];
        entry.processes.push_back(process.objectID);
        // One active process is enough to mark the whole application, and a later idle one does
        // not clear the flag.
        entry.isPlaying = entry.isPlaying || process.isRunningOutput;
        entry.usesMic = entry.usesMic || process.isRunningInput;
    }
    return apps;
}

pid_t AudioProcesses::responsiblePID(pid_t pid)
{
    return responsibleBy(platform::responsibility::lookup(), pid);
}
