// The time-check server's probe stream: any bytes in any split give one echo per launcher probe, in
// order, and stop at the first probe no launcher sends.

#include "FuzzCheck.h"
#include "tools/vs-timecheck/ProbeStream.h"

#include <algorithm>

using namespace timecheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the packet size, so that the same probes arrive split in many ways.
    const std::size_t packet = data[0] % 23 + 1;
    ++data;
    --size;
    ProbeStream stream;
    std::vector<std::uint8_t> echoes;
    std::optional<Probe> refused;
    for (std::size_t offset = 0; offset < size && !refused; offset += packet)
        refused = stream.Feed(data + offset, std::min(packet, size - offset), echoes);

    FUZZ_CHECK(echoes.size() % kEchoSize == 0);
    const std::size_t answered = echoes.size() / kEchoSize;
    for (std::size_t i = 0; i < answered; ++i) {
        const Probe probe = DecodeProbe(data + i * kProbeSize);
        FUZZ_CHECK(IsLauncherProbe(probe));
        FUZZ_CHECK(DecodeEcho(echoes.data() + i * kEchoSize) == probe.clock);
    }
    if (refused) {
        FUZZ_CHECK(!IsLauncherProbe(*refused));
        FUZZ_CHECK(EncodeProbe(*refused) == EncodeProbe(DecodeProbe(data + answered * kProbeSize)));
    } else {
        FUZZ_CHECK(answered == size / kProbeSize);
        FUZZ_CHECK(stream.pending() == size % kProbeSize);
    }
    return 0;
}
