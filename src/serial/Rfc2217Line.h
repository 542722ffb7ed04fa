#pragma once
// A serial line through RFC 2217: Telnet with the COM-PORT-OPTION, which
// carries the line settings, the modem lines and the purge to the server.
// Built on the raw TCP line; no Qt here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serial/RawTcpLine.h"
#include "serial/Telnet.h"

class TRfc2217Line final : public TRawTcpLine {
public:
    using TRawTcpLine::TRawTcpLine;

    // Asks for the COM-PORT-OPTION and binary mode; fails when the server
    // refuses the option or does not answer in time.
    int Negotiate();

    int ApplyLine(const SerialOs::TLineSettings& settings) override;
    int PurgeInput() override;

    // What a COM-PORT-OPTION answer acknowledges; one count each.
    enum TSlot : std::uint8_t {
        SlotBaud,
        SlotDataSize,
        SlotParity,
        SlotStopSize,
        SlotFlow,
        SlotDtr,
        SlotRts,
        SlotPurge,
        SlotCount
    };

private:
    struct TAnswers {
        std::uint32_t Count = 0;  // answers so far
        std::uint32_t Value = 0;  // the last answer's value
    };
    // One request of ApplyLine.
    struct TAsk {
        TSlot Slot;
        std::uint32_t Value;
        std::uint32_t Before;  // answers in the slot before it was sent
    };

    void TakeIn(std::string_view wire) override;
    std::string Frame(std::string_view data) const override;
    void HandleEvent(const Telnet::TEvent& event, std::size_t dataStart, std::size_t& erased);
    void TakeAnswer(const Telnet::TComPortAnswer& answer, std::size_t cut, std::size_t& erased);
    bool Answered(const TAsk& ask) const { return answers_[ask.Slot].Count > ask.Before; }

    std::vector<TAsk> Requests(const SerialOs::TLineSettings& s) const;
    int AwaitAnswers(const std::vector<TAsk>& asks);
    int CheckAnswers(const std::vector<TAsk>& asks);

    Telnet::TDecoder decoder_;
    Telnet::TOptions options_;
    bool lineKnown_ = false;  // the four line settings have been told since the connection began
    std::array<TAnswers, SlotCount> answers_{};
    bool purgeWaiting_ = false;
    bool controlSilent_ = false;  // the server leaves modem-line changes unanswered
    bool purgeSilent_ = false;    // the server leaves purges unanswered
};
