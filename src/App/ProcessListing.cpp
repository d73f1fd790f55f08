/*
 * Prints one snapshot of the audio processes as text for a person to read. The process lines and
 * the application lines both come from that same snapshot, so the two parts describe one moment.
 */
#include "App/ProcessListing.h"

#include "Audio/AudioPermission.h"
#include "Audio/AudioProcesses.h"

namespace {

const char* text(bool value)
{
    return value ? "true" : "false";
}

} // namespace

void printProcessListing(std::ostream& out)
{
    const auto processes = AudioProcesses::list();
    out << "오디오 프로세스 " << processes.size() << "개, 권한: " << AudioPermission::name(AudioPermission::status())
        << '\n';
    for (const AudioProcess& process : processes) {
        // Idle processes get no line here, yet they count in the total above and still go into the
        // grouping below.
        if (!process.isRunningOutput && !process.isRunningInput)
            continue;
        out << "  pid " << process.pid << ' ' << process.bundleID.value_or("-")
            << " 출력=" << text(process.isRunningOutput) << " 입력=" << text(process.isRunningInput) << " → 책임 pid "
            << AudioProcesses::responsiblePID(process.pid) << '\n';
    }
    for (const AudioApp& app : AudioProcesses::groupByApp(processes)) {
        out << "앱 " << app.name << " [" << app.bundleID << "] 프로세스 " << app.processes.size()
            << " 재생=" << text(app.isPlaying) << " 마이크=" << text(app.usesMic) << '\n';
    }
    out.flush();
}
