#pragma once

#include "platform/coreaudio/Backend.h"
#include "platform/coreaudio/ListenerRegistry.h"
#include "platform/coreaudio/pipewire/Connection.h"
#include "platform/coreaudio/pipewire/ProcessObjects.h"
#include "platform/coreaudio/pipewire/TapLinks.h"
#include "platform/coreaudio/pipewire/TapNode.h"
#include "platform/dispatch/MainQueue.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform::coreaudio::pipewire {

class Session;
class TapNode;

// The Core Audio layer's audio system on PipeWire. Process objects are the processes owning audio stream
// nodes; the default output device is the session manager's default sink; a process tap is a node of
// our own that the tapped processes' output streams are linked into (beside their own links to the
// device), its aggregate device the links from that node's output to the output device the streams
// play on (the aggregate's own while they play there, else where they were moved), and its IOProc
// runs in the node's processing cycle. Everything but the IOProc runs on the main thread, and nothing
// there waits for the server: what the server has not done yet is done from its events. Calls from
// other threads are carried over to the main thread.
class PipeWireBackend final : public Backend {
public:
    // Connects (and keeps reconnecting) on the main thread; a QCoreApplication must exist. Waits up to
    // two seconds for the server's first announcement; no later call waits for the server.
    PipeWireBackend();
    ~PipeWireBackend() override;

    // The connection, for tests that watch the graph.
    Connection& connection() { return *m_connection; }

    OSStatus propertyData(
        AudioObjectID object, const AudioObjectPropertyAddress& address, PropertyValue& value) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address, DispatchQueue queue,
        AudioObjectPropertyListenerBlock listener) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress& address,
        const DispatchQueue& queue, const AudioObjectPropertyListenerBlock& listener) override;
    OSStatus createProcessTap(const CATapDescription& description, AudioObjectID& tap) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus setTapDescription(AudioObjectID tap, const CATapDescription& description) override;
    OSStatus createAggregateDevice(const CFDictionary& description, AudioObjectID& device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcID(
        AudioObjectID device, DispatchQueue queue, AudioDeviceIOBlock block, AudioDeviceIOProcID& procID) override;
    OSStatus start(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus stop(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) override;
    AudioServerAccess serverAccess() const override { return m_serverAccess.load(); }

private:
    struct Tap {
        CATapDescription description;
        std::vector<pid_t> pids;
        // The applications of its processes: a process of theirs that starts later is taken in at once,
        // not only once the caller names it, so that its first sound is already the tap's.
        std::set<std::string> bundleIDs;
        uint64_t generation = 0;
        std::string group;
        bool running = false; // started: its processes' output streams are linked into it
        // Its nodes by key (the first one's key is the tap's id), each with the process whose streams it
        // takes in, 0 for the spare that stands ready for the next one: a process that stops being
        // processed before the server lets go of its streams holds up only the node of its own.
        std::map<AudioObjectID, pid_t> nodes;
    };
    struct IOProc {
        AudioDeviceIOBlock block; // the node points at it while it runs: a map entry stays where it is
        bool running = false;
    };
    struct Aggregate {
        AudioObjectID tap = 0;
        std::string outputUID; // the device node it plays to
        std::map<AudioDeviceIOProcID, IOProc> procs;
    };

    // Runs the call on the main thread, which owns the connection and every table.
    template <typename Call> static OSStatus onMainThread(Call&& call)
    {
        if (dispatch::MainQueue::isCurrent())
            return call();
        OSStatus status = kAudioHardwareUnspecifiedError;
        dispatch::MainQueue::sync([&] { status = call(); });
        return status;
    }

    // Runs the call on the main thread with the aggregate device and its IOProc; either unknown is a bad device.
    template <typename Call> OSStatus onIOProc(AudioObjectID device, AudioDeviceIOProcID procID, Call&& call);

    AudioObjectID allocateID() { return m_nextObjectID++; }
    // The host pids of the process objects, in order; nothing when one of them is not known.
    std::optional<std::vector<pid_t>> pidsOf(const std::vector<AudioObjectID>& processes);
    // Gives the tap the processes: their pids and their applications.
    bool describe(Tap& tap, const CATapDescription& description);
    const std::optional<std::string>& bundleID(ProcessObjects::Entry& process);
    // Whether the tap takes in the streams of the process with that pid.
    bool takesIn(const Tap& tap, pid_t pid);
    void graphChanged();
    AudioObjectID defaultOutputDevice();
    AudioObjectID deviceID(const std::string& nodeName);

    OSStatus systemProperty(AudioObjectPropertySelector selector, PropertyValue& value);
    OSStatus processProperty(
        ProcessObjects::Entry& process, AudioObjectPropertySelector selector, PropertyValue& value);
    OSStatus deviceProperty(const std::string& nodeName, AudioObjectPropertySelector selector, PropertyValue& value);
    OSStatus tapFormat(PropertyValue& value);

    // One of the tap's nodes by its key (the tap's id: its first), while the session it was made in lasts.
    TapNode* nodeOf(AudioObjectID tapID, const Tap& tap) const;
    bool makeNode(AudioObjectID tapID, const Tap& tap);
    // A running tap of the same processes (one made for another output), whose nodes a new tap takes over.
    std::optional<AudioObjectID> predecessorOf(AudioObjectID tapID, const Tap& tap) const;
    // Gives a tap that starts without a node its predecessor's nodes (returning the predecessor), else a new one.
    std::optional<AudioObjectID> takeOverNode(AudioObjectID tapID, Tap& tap);
    // Whether a tap made after this one takes in the streams of the process with that pid.
    bool takenByNewer(AudioObjectID tapID, pid_t pid);
    // The links from the streams this tap takes in to output devices.
    std::vector<GraphLink> streamLinks(AudioObjectID tapID, const Tap& tap);
    // The links one of the tap's nodes should have, given the tap's stream links (streamLinks).
    std::set<TapLinks::Ends> wantedLinks(AudioObjectID tapID, const Tap& tap, AudioObjectID key, const TapNode& tapNode,
        const std::vector<GraphLink>& streams);
    // Brings the tap's links in step with the graph: every link of a tapped stream to the device its
    // streams play on (the aggregate's device, unless they all play elsewhere).
    void linkStreams(AudioObjectID tapID, Tap& tap);
    // The processes whose streams the tap takes in now, each given a node of its own where one is ready;
    // keeps a spare node ready for the next process.
    void assignNodes(AudioObjectID tapID, Tap& tap, const std::vector<GraphLink>& streams);
    // The processes those stream links come from.
    std::set<pid_t> playingProcesses(const std::vector<GraphLink>& streams) const;
    // The node that takes in the process's streams: its own, else the tap's first.
    static AudioObjectID nodeFor(AudioObjectID tapID, const Tap& tap, pid_t pid);
    // Hands every node of the tap the block (nullptr: the streams at their own level).
    void setBlock(const Tap& tap, AudioDeviceIOBlock* block);
    const GraphNode* tapDevice(AudioObjectID tapID) const;
    // The block of the tap's running IOProc, or null.
    AudioDeviceIOBlock* blockOf(AudioObjectID tapID);
    bool isOurs(const GraphNode& node) const;
    // The output device (a sink that is not one of our taps) with that node name.
    const GraphNode* outputDevice(const std::string& nodeName) const;
    OSStatus stopProc(Aggregate& aggregate, IOProc& proc);

    AudioObjectID m_nextObjectID = 16;
    AudioDeviceIOProcID m_nextProcID = 1;
    ProcessObjects m_processes;
    std::map<std::string, AudioObjectID> m_devices; // sink node name → device object
    AudioObjectID m_defaultOutput = 0;
    uint64_t m_generation = 0;
    std::map<AudioObjectID, Tap> m_taps;
    std::map<AudioObjectID, Aggregate> m_aggregates;
    ListenerRegistry m_listeners;
    // Kept from the session on the main thread, so that a permission read on any thread never waits.
    std::atomic<AudioServerAccess> m_serverAccess { AudioServerAccess::NoServer };
    // Last, so that its callbacks never reach a half-destroyed backend.
    std::unique_ptr<Connection> m_connection;
};

} // namespace platform::coreaudio::pipewire
