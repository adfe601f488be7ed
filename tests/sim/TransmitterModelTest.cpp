// The simulated transmitter as the monitor sees it: reply bytes and their times on the line.
// Expected frames carry CRCs computed by a separate implementation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ModbusCrc.h"
#include "sim/TransmitterModel.h"

namespace vellicor::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns blank-separated hex pairs into bytes. An empty text gives no bytes, which the tables use
// to say that no reply comes.
Bytes Hex(const std::string& text) {
    std::istringstream in(text);
    Bytes bytes;
    // Reading straight into a std::uint8_t would extract one character instead of a number.
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Every reply byte the model sends, with its due time, running the clock as far as needed.
std::vector<TimedByte> Drain(TransmitterModel& model) {
    std::vector<TimedByte> sent;
    // A deadline is either the due time of the next reply byte or the silence that ends a request.
    // In the second case the pop only moves the model on and may return nothing, so the loop asks
    // again until no deadline is left.
    while (const auto deadline = model.NextDeadline()) {
        // The due time is taken before the pop, because the pop removes the byte.
        const auto next = model.PeekReplyByte();
        if (const auto byte = model.PopReplyByte(*deadline)) {
            sent.push_back(TimedByte{next->due, *byte});
        }
    }
    return sent;
}

Bytes Values(const std::vector<TimedByte>& sent) {
    Bytes bytes;
    for (const TimedByte& b : sent) {
        bytes.push_back(b.value);
    }
    return bytes;
}

// Draining runs the model's clock beyond the given time, to the end of the reply. Later exchanges
// on the same model therefore use clearly later times, such as 100 ms and 200 ms.
Bytes Exchange(TransmitterModel& model, SimTime time, const std::string& request) {
    model.OnBytes(time, Hex(request));
    return Values(Drain(model));
}

TransmitterConfig KnownValues() {
    TransmitterConfig config;
    // In hex these are 0200, 0100, 0064 and 03E7, the data bytes to look for in the expected
    // replies.
    config.inputRegisters = {512, 256, 100, 999};
    return config;
}

TEST(ModbusCrcTest, MatchesTheStandardCheckValueAndChecksFramesToZero) {
    const std::string digits = "123456789";
    // 0x4B37 is the published check value of CRC-16/MODBUS for the digits 1 to 9.
    EXPECT_EQ(ModbusCrc(Bytes(digits.begin(), digits.end())), 0x4B37);
    // A CRC run over a frame including its own CRC, low byte first, leaves 0, so a receiver needs
    // no separate comparison.
    EXPECT_EQ(ModbusCrc(Hex("01 04 00 00 00 04 F1 C9")), 0);
    EXPECT_EQ(ModbusCrc(Hex("00 03 66 00 00 01 9B 53")), 0);
}

struct ExchangeCase {
    const char* name;
    std::uint8_t address;
    const char* request;
    const char* reply;  // empty: no reply
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestTable : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(RequestTable, RepliesByteForByte) {
    TransmitterConfig config = KnownValues();
    config.address = GetParam().address;
    TransmitterModel model(config);
    EXPECT_EQ(Exchange(model, 0ms, GetParam().request), Hex(GetParam().reply));
}

// A refusal sets the top bit of the function and adds a code: 04 becomes 84. Registers 3 and 4
// give code 2, as the last input register is 3, and a count of 0 gives code 3. Address 0 is
// answered when it reads 6600, with the transmitter's own address in the reply, but a read of the
// input registers at address 0 stays unanswered.
INSTANTIATE_TEST_SUITE_P(
    TransmitterModel, RequestTable,
    ::testing::Values(
        ExchangeCase{"ReadValues", 1, "01 04 00 00 00 04 F1 C9",
                     "01 04 08 02 00 01 00 00 64 03 E7 A5 60"},
        ExchangeCase{"ReadTwoValues", 1, "01 04 00 01 00 02 20 0B", "01 04 04 01 00 00 64 FB 93"},
        ExchangeCase{"ReadPastRegister3", 1, "01 04 00 03 00 02 81 CB", "01 84 02 C2 C1"},
        ExchangeCase{"ReadNoRegisters", 1, "01 04 00 00 00 00 F0 0A", "01 84 03 03 01"},
        ExchangeCase{"SearchFromItsOwnAddress", 5, "00 03 66 00 00 01 9B 53",
                     "05 03 02 00 05 89 87"},
        ExchangeCase{"ReadAddressRegister", 9, "09 03 66 00 00 01 9B CA", "09 03 02 00 09 99 83"},
        ExchangeCase{"ReadOtherHoldingRegister", 1, "01 03 00 00 00 01 84 0A", "01 83 02 C0 F1"},
        ExchangeCase{"WriteAddress248", 1, "01 06 66 00 00 F8 96 C0", "01 86 03 02 61"},
        ExchangeCase{"WriteAddress0", 1, "01 06 66 00 00 00 97 42", "01 86 03 02 61"},
        ExchangeCase{"WriteOtherRegister", 1, "01 06 00 00 00 02 08 0B", "01 86 02 C3 A1"},
        ExchangeCase{"WriteMultipleRegisters", 1, "01 10 66 00 00 01 02 00 02 21 97",
                     "01 90 01 8D C0"},
        // No length rule for this function: the frame ends by silence.
        ExchangeCase{"UnknownFunction", 1, "01 2B 0E 01 00 70 77", "01 AB 01 9E F0"},
        ExchangeCase{"BadCrc", 1, "01 04 00 00 00 04 F1 C8", ""},
        ExchangeCase{"OtherAddress", 1, "02 04 00 00 00 04 F1 FA", ""},
        ExchangeCase{"BroadcastRead", 1, "00 04 00 00 00 04 F0 18", ""},
        // A correct CRC does not make a 4-byte frame a read request.
        ExchangeCase{"ShortFrameWithValidCrc", 1, "01 04 01 E3", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransmitterModelTest, AddressChangeEchoesFromTheOldAddressThenAnswersAtTheNew) {
    TransmitterModel model(KnownValues());
    // The echo still carries address 01, so the master can match it to its request; the new
    // address counts from the next request on.
    EXPECT_EQ(Exchange(model, 0ms, "01 06 66 00 00 02 16 83"), Hex("01 06 66 00 00 02 16 83"));
    EXPECT_EQ(model.Address(), 2);
    EXPECT_THAT(Exchange(model, 100ms, "01 04 00 00 00 04 F1 C9"), IsEmpty());
    EXPECT_EQ(Exchange(model, 200ms, "02 04 00 00 00 04 F1 FA"),
              Hex("02 04 08 02 00 01 00 00 64 03 E7 AA 24"));
    EXPECT_EQ(Exchange(model, 300ms, "02 03 66 00 00 01 9A B1"), Hex("02 03 02 00 02 7D 85"));
}

TEST(TransmitterModelTest, BroadcastAddressWriteIsCarriedOutWithoutReply) {
    TransmitterModel model;
    // A write to address 0 reaches any listener, so a reply could collide with others on the line.
    EXPECT_THAT(Exchange(model, 0ms, "00 06 66 00 00 09 56 95"), IsEmpty());
    EXPECT_EQ(model.Address(), 9);
}

struct FaultCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*apply)(Faults&);
    const char* readReply;   // to 01 04 00 00 00 04
    const char* writeReply;  // to 01 06 66 00 00 02
    // Tells whether the write took effect in spite of the fault: 2 if it did, 1 if the address
    // stayed.
    std::uint8_t addressAfterWrite;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, ShapesTheReplies) {
    TransmitterConfig config = KnownValues();
    GetParam().apply(config.faults);
    TransmitterModel model(config);
    EXPECT_EQ(Exchange(model, 0ms, "01 04 00 00 00 04 F1 C9"), Hex(GetParam().readReply));
    EXPECT_EQ(Exchange(model, 100ms, "01 06 66 00 00 02 16 83"), Hex(GetParam().writeReply));
    EXPECT_EQ(model.Address(), GetParam().addressAfterWrite);
}

// Silence and an exception leave the write undone, whereas a bad CRC or a wrong address spoils
// only the reply. The bad CRC is the right one with its bits inverted: A5 60 becomes 5A 9F. The
// wrong address has its own CRC, BB E8 instead of A5 60, because the CRC is computed after the
// address is replaced.
INSTANTIATE_TEST_SUITE_P(
    TransmitterModel, FaultTable,
    ::testing::Values(FaultCase{"Silent", [](Faults& f) { f.silent = true; }, "", "", 1},
                      FaultCase{"BadCrc", [](Faults& f) { f.badCrc = true; },
                                "01 04 08 02 00 01 00 00 64 03 E7 5A 9F", "01 06 66 00 00 02 E9 7C",
                                2},
                      FaultCase{"WrongAddress", [](Faults& f) { f.replyAddress = 7; },
                                "07 04 08 02 00 01 00 00 64 03 E7 BB E8", "07 06 66 00 00 02 16 E5",
                                2},
                      FaultCase{"Exception", [](Faults& f) { f.exceptionCode = 4; },
                                "01 84 04 42 C3", "01 86 04 43 A3", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransmitterModelTest, ReplyStartsAfterTheDelayAndRunsAtTheLinePace) {
    TransmitterConfig config = KnownValues();
    config.replyDelay = 20ms;
    TransmitterModel model(config);
    model.OnBytes(100ms, Hex("01 04 00 00 00 04 F1 C9"));

    // Not a byte before its time: 9600 baud, 10 bits a byte, 1041.67 us each.
    EXPECT_FALSE(model.PopReplyByte(121'040us));
    const auto sent = Drain(model);
    ASSERT_EQ(sent.size(), 13u);
    // A byte is due when its last bit is through: 100 ms plus 20 ms delay plus one byte time of
    // 1041.67 us, cut to whole microseconds.
    EXPECT_EQ(sent[0].due, 121'041us);
    EXPECT_EQ(sent[1].due, 122'083us);
    // Thirteen byte times are 13541.67 us. The time is computed from the start of the reply;
    // adding a rounded 1041 us thirteen times would fall 8 us behind.
    EXPECT_EQ(sent[12].due, 133'541us);
}

TEST(TransmitterModelTest, SplitReplyPausesAfterTheFirstBytes) {
    TransmitterConfig config = KnownValues();
    config.replyDelay = 0ms;
    config.faults.splitAfter = 3;
    config.faults.splitPause = 1500ms;
    TransmitterModel model(config);
    model.OnBytes(0ms, Hex("01 04 00 00 00 04 F1 C9"));

    const auto sent = Drain(model);
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(Values(sent), Hex("01 04 08 02 00 01 00 00 64 03 E7 A5 60"));
    EXPECT_EQ(sent[2].due, 3'125us);
    // The pause comes on top of the byte's own time: 1,500,000 us plus four byte times of 4166 us.
    // The last byte likewise comes 1,500,000 us after its unsplit time of 13,541 us.
    EXPECT_EQ(sent[3].due, 1'504'166us);
    EXPECT_EQ(sent[12].due, 1'513'541us);
}

TEST(TransmitterModelTest, FramesRequestsFedOneByteAtATime) {
    TransmitterModel model(KnownValues());
    const Bytes request = Hex("01 04 00 00 00 04 F1 C9");
    for (std::size_t i = 0; i < request.size(); ++i) {
        // The bytes arrive one character time apart, well under the silence that ends a frame, so
        // they must be joined into one request.
        model.OnByte(CharacterTimes(static_cast<std::int64_t>(i) + 1), request[i]);
    }
    EXPECT_EQ(Values(Drain(model)), Hex("01 04 08 02 00 01 00 00 64 03 E7 A5 60"));
}

TEST(TransmitterModelTest, SilenceDropsAPartialRequestSoTheNextOneIsNotMisread) {
    TransmitterModel model(KnownValues());
    model.OnBytes(0ms, Hex("01 04 00 00"));
    // The program waits on this deadline to end the fragment.
    EXPECT_EQ(model.NextDeadline(), 3'645us);
    // Nothing runs the model between the two calls, so it has to notice the elapsed silence from
    // the new time alone. Otherwise the fragment and the first four bytes here would make one
    // 8-byte request with a wrong CRC, and the real one would be lost.
    model.OnBytes(10ms, Hex("01 03 66 00 00 01 9A 82"));
    EXPECT_EQ(Values(Drain(model)), Hex("01 03 02 00 01 79 84"));
}

TEST(TransmitterModelTest, DriftFollowsATriangleWaveAndWrapsLikeARegister) {
    TransmitterConfig config;
    config.inputRegisters = {6000, 100, 3850, 5930};
    // The period is 60 s and the amplitude 200. The offset rises to +200 at 15 s, is 0 at 30 s,
    // falls to -200 at 45 s and starts again at 60 s, so 75 s equals 15 s.
    config.drift = Drift{true, 60s, 200};
    TransmitterModel model(config);

    struct Row {
        SimTime at;
        std::uint16_t pressure, temperature;
    };
    // At 45 s the temperature would be 100 - 200 = -100, which a 16-bit register holds as 65536 -
    // 100 = 65436.
    for (const Row& row : {Row{0ms, 6000, 100}, Row{7500ms, 6100, 200}, Row{15s, 6200, 300},
                           Row{30s, 6000, 100}, Row{45s, 5800, 65436}, Row{75s, 6200, 300}}) {
        const Bytes reply = Exchange(model, row.at, "01 04 00 00 00 02 71 CB");
        // Address, function, byte count, two registers of two bytes and the CRC make 9. The
        // assertion guards the indexing below.
        ASSERT_EQ(reply.size(), 9u) << row.at.count();
        // Registers are sent high byte first, and the shift binds tighter than the bitwise or.
        EXPECT_EQ(reply[3] << 8 | reply[4], row.pressure) << row.at.count();
        EXPECT_EQ(reply[5] << 8 | reply[6], row.temperature) << row.at.count();
    }
}

// 10 % a day: after half a day density and P20 stand at 95 % of their values, after ten days at
// 0 and no lower; pressure and temperature do not leak.
TEST(TransmitterModelTest, LeakLowersDensityAndP20AtItsRate) {
    TransmitterConfig config;
    config.inputRegisters = {6000, 2350, 3850, 5930};
    // The loss is a share of the starting value, not of what is left: 10 % compounded over ten
    // days would still leave about 35 %, while the rows expect 0.
    config.leak = Leak{10.0};
    TransmitterModel model(config);

    struct Row {
        SimTime at;
        std::array<std::uint16_t, 4> values;
    };
    const SimTime halfDay = 12h;
    // The half-day values show rounding to the nearest number: 3850 x 0.95 = 3657.5 reads 3658,
    // and 5930 x 0.95 = 5633.5 reads 5634.
    for (const Row& row :
         {Row{0ms, {6000, 2350, 3850, 5930}}, Row{halfDay, {6000, 2350, 3658, 5634}},
          Row{240h, {6000, 2350, 0, 0}}, Row{480h, {6000, 2350, 0, 0}}}) {
        const Bytes reply = Exchange(model, row.at, "01 04 00 00 00 04 F1 C9");
        ASSERT_EQ(reply.size(), 13u) << row.at.count();
        for (std::size_t reg = 0; reg < 4; ++reg) {
            // The data follows three header bytes, two bytes for each register, so register 2 is
            // at bytes 7 and 8.
            EXPECT_EQ(reply[3 + 2 * reg] << 8 | reply[4 + 2 * reg], row.values[reg])
                << row.at.count() << " register " << reg;
        }
    }
}

TEST(TransmitterModelTest, ObserverSeesEachRequestAndReply) {
    TransmitterModel model(KnownValues());
    std::vector<std::pair<FrameEvent::Kind, RequestOutcome>> seen;
    model.SetObserver(
        [&](const FrameEvent& event) { seen.emplace_back(event.kind, event.outcome); });
    Exchange(model, 0ms, "01 04 00 00 00 04 F1 C9");
    Exchange(model, 100ms, "02 04 00 00 00 04 F1 FA");
    // The second request is meant for address 2 and is still reported, with its outcome, but no
    // reply event follows it; hence three events for two requests.
    EXPECT_THAT(seen,
                ElementsAre(std::pair{FrameEvent::Kind::kRequest, RequestOutcome::kAnswered},
                            std::pair{FrameEvent::Kind::kReply, RequestOutcome::kAnswered},
                            std::pair{FrameEvent::Kind::kRequest, RequestOutcome::kOtherAddress}));
}

}  // namespace
}  // namespace vellicor::sim
