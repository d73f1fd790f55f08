// A level meter of a source, opened the way desktop volume controls meter their devices: a pulse client's
// capture stream "Peak detect" with peak detection, 25 readings a second. `pulse_peak_meter SOURCE` runs
// until it is ended; it prints "metering" once the stream is ready.
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <memory>

namespace {

struct FreeMainloop {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct EndContext {
    void operator()(pa_context* context) const
    {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct EndStream {
    // Disconnecting first ends the stream on the server; the unref then only gives up this
    // program's reference.
    void operator()(pa_stream* stream) const
    {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};

struct Meter {
    const char* source = nullptr;
    // Owned here, but it belongs to the context it was opened on and must be released before that
    // context.
    std::unique_ptr<pa_stream, EndStream> stream;
};

void onRead(pa_stream* stream, size_t, void*)
{
    const void* data = nullptr;
    size_t size = 0;
    // The readings are thrown away; taking them only keeps the buffer from filling. A size of 0
    // means an empty buffer, which must not be dropped, while a hole has null data but a size
    // above 0 and is dropped.
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0)
        pa_stream_drop(stream);
}

void onStreamState(pa_stream* stream, void*)
{
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        std::puts("metering");
        // Into a pipe stdout is block-buffered, so without the flush a waiting parent would not
        // see the line while the meter runs.
        std::fflush(stdout);
    }
}

void openStream(pa_context* context, Meter& meter)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32, 25, 1 };
    meter.stream.reset(pa_stream_new(context, "Peak detect", &spec, nullptr));
    if (!meter.stream)
        return;
    pa_stream_set_read_callback(meter.stream.get(), &onRead, nullptr);
    pa_stream_set_state_callback(meter.stream.get(), &onStreamState, nullptr);
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<uint32_t>(-1);
    // One fragment is a single mono float, 4 bytes, so at 25 Hz a reading is due every 40 ms
    // instead of in larger batches.
    attributes.fragsize = sizeof(float);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    pa_stream_connect_record(meter.stream.get(), meter.source, &attributes, flags);
}

void onContextState(pa_context* context, void* data)
{
    // A stream can be connected only on a ready context, so the states before that are passed
    // over.
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
        openStream(context, *static_cast<Meter*>(data));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pulse_peak_meter SOURCE\n");
        return 2;
    }
    Meter meter;
    meter.source = argv[1];
    std::unique_ptr<pa_mainloop, FreeMainloop> loop(pa_mainloop_new());
    std::unique_ptr<pa_context, EndContext> context(pa_context_new(pa_mainloop_get_api(loop.get()), "Volume Control"));
    if (!context)
        return 1;
    pa_context_set_state_callback(context.get(), &onContextState, &meter);
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return 1;
    int status = 0;
    pa_mainloop_run(loop.get(), &status);
    // `meter` is declared before the loop and context and so would be destroyed after them; the
    // stream has to go while both still exist.
    meter.stream.reset();
    return status;
}
