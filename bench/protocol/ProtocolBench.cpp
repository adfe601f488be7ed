// Cost of one request/reply round through the codec and of the CRC over a full-size frame.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "protocol/ModbusRtuCodec.h"

namespace {

// A read reply of four registers, as the transmitter sends it: 13 bytes, CRC included.
struct ReadReply {
    // The byte array already holds its initial values when this body runs, so the CRC covers the
    // 11 bytes before it. The high half of the result goes first.
    ReadReply() {
        const std::uint16_t crc = ModbusRtuCodec::ComputeCrc16(bytes, 11);
        bytes[11] = static_cast<std::uint8_t>(crc >> 8);
        bytes[12] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    // The third byte, 8, is the length of the data: registers 1000, 200, 300 and 1010. The two
    // bytes left out of the list start as zero.
    std::uint8_t bytes[13] = {0x01, 0x04, 0x08, 0x03, 0xE8, 0x00, 0xC8, 0x01, 0x2C, 0x03, 0xF2};
};

void BM_BuildRequestAndCheckReply(benchmark::State& state) {
    ModbusRtuCodec codec;
    codec.params = {0x0000, 4, 0};
    ReadReply reply;
    std::uint8_t request[8];
    std::uint16_t length = 0;
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    for (auto _ : state) {
        int built = codec.BuildRequest(4, 1, request, &length);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(request);
        // The view is set again in each round, so every check begins with the whole 13-byte frame.
        codec.frameView = {reply.bytes, 13};
        int checked = codec.CheckReply(&address, &functionCode, &payloadLength);
        benchmark::DoNotOptimize(checked);
        benchmark::ClobberMemory();
    }
    // A codec that rejected the reply early would look fast, so the result is marked as an error
    // unless four registers were decoded.
    if (codec.registers.count != 4) {
        state.SkipWithError("reply not accepted");
    }
}
BENCHMARK(BM_BuildRequestAndCheckReply);

void BM_ComputeCrc16Over256Bytes(benchmark::State& state) {
    std::uint8_t data[256];
    for (int i = 0; i < 256; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    for (auto _ : state) {
        // Handing data to DoNotOptimize keeps the compiler from working out the CRC of this fixed
        // pattern once and reusing it.
        benchmark::DoNotOptimize(data);
        std::uint16_t crc = ModbusRtuCodec::ComputeCrc16(data, 256);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_ComputeCrc16Over256Bytes);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("path", "real: the program's own codec, which does no I/O");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
