// Firmware model of the transmitting side of an ARINC 429 module: it reads
// the message stacks, frames and transmit FIFOs that the host laid out in the
// module's memory image and sends their words, at the channel's bit rate or
// as fast as possible, through a wiring table to receive channels of
// Arinc429Model instances (of the same module or of others). The receiving
// side is Arinc429Model; both run over the same image.
//
// A channel 0..9 transmits while it is enabled (ch_enable), running
// (global_start) and a transmitter (ch_config 2). Every word sent counts up
// the channel's rcv_count (modulo 65,536).
//
// Message stack (the default source): a pass walks tr_stk_cnt blocks from
// tr_stk_ptr, both read when the pass begins, so a frame set up by the host
// takes effect at the next pass. A block whose control is 0xFFFF ends the
// pass; control bit 0x40 skips the message; otherwise the low byte of
// dly_wdcnt words are sent from its data area, each word the two 16-bit
// words there (high half first). A message with control bit 0x80 gets bit
// 0x40 once it was sent (sent once). Error injection (control bits 0-5, code
// c not 0) makes its words arrive with status 0x80 | c << 1 instead of the
// good 0x81. The frame area is not interpreted: a frame is the range the
// host sets with tr_stk_ptr and tr_stk_cnt.
//
// Loops: a pass that sent at least one word counts as one loop (loops()).
// tr_loop_cnt 0 repeats the passes without end; a count n > 0 is taken down
// by one after each pass, and when it reaches 0 the channel stops sending
// until the host writes a nonzero count again or restarts the channel.
//
// Transmit FIFOs (setSource(channel, Source::Fifos); which configuration
// makes the firmware use FIFOs is the firmware's own, so the model takes it
// as a setting): tr_stk_ptr names a list of tr_stk_cnt FIFO offsets. A FIFO
// sends nothing while its load index is 0xFFFF (never loaded), while it has
// no entries, or while its transmit index T stands at its stop index;
// otherwise it sends entry T (data high, data low; the control word is not
// interpreted) and advances T cyclically through its numEntries entries.
// L == T is not empty: the FIFO is circular and keeps sending.
//
// Time-tagged transmit (rcv_mode bit 2): the ring glb_start..glb_end of
// 10-byte entries (data high, data low, time tag high, time tag low,
// status), written by the host up to last_written (the whole ring once
// last_written has passed its end). Word n of the 10-word map at glb_filter,
// when not 0, makes channel n send from the ring instead of its stack or
// FIFOs. At each step the entries not yet sent (status low byte not 0xFF)
// whose time tag (high x 65,536 + low) is at or below the module's time tag
// (ttag_hi, ttag_lo of the image) are sent in time-tag order (ring order
// among equal tags) on every such channel that transmits, and are marked
// sent: status low byte 0xFF. They are not paced by the bit rate. While no
// such channel transmits nothing is sent.
//
// Pacing by bit rate: config bits 0-1 give 12.5 kbit/s (0), 100 kbit/s (1 and
// 3) or 5 MHz / ((bit_rate & 0x7FFF) + 1) (2). A word takes 32 bit times
// plus its gap, the message's inter-word delay with a minimum of 4. Without
// rate scheduling intermsg bit times follow the last word of a message; with
// it (config 0x400) a message starts at least intermsg bit times after the
// start of the one before. A FIFO sends at most once every
// ticksBetweenTransmissions ticks of 100 microseconds. Pacing as fast as
// possible ignores all of that and sends up to a burst of words per channel
// at each step().
//
// Blocks, data areas and FIFOs that would reach past the image are not read.
// All members are safe to call from any thread; words are delivered to the
// receivers outside the transmitter's lock.
#ifndef VHL_SIM_ARINC429TRANSMITTER_H
#define VHL_SIM_ARINC429TRANSMITTER_H

#include "FirmwareModel.h"
#include "firmware/Arinc429Model.h"
#include "firmware/CarrierModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vhlsim {

class Arinc429Transmitter : public FirmwareModel {
public:
    enum class Pacing { BitRate, AsFastAsPossible };
    enum class Source { MessageStack, Fifos };
    static constexpr unsigned kDefaultBurst = 64;

    // The image must hold the module memory (at least 65,480 bytes). Null
    // clock: a monotonic clock.
    Arinc429Transmitter(uint8_t* image, size_t size, std::shared_ptr<const Clock> clock = nullptr);

    // Wiring table: every word that txChannel sends reaches rxChannel of the
    // receiver, which must outlive the wiring. A channel may feed several
    // receivers. A faulty wire delivers every word with `arrivalStatus` as
    // its entry status instead of the word's own.
    void wire(unsigned txChannel, Arinc429Model& receiver, unsigned rxChannel,
              std::optional<uint16_t> arrivalStatus = std::nullopt);
    void unwire(unsigned txChannel);

    void setPacing(Pacing pacing, unsigned burst = kDefaultBurst);
    void setSource(unsigned channel, Source source);

    // Sends what is due now.
    void step() override;

    // Words sent and loops completed by the channel since construction.
    uint64_t wordsSent(unsigned channel) const;
    uint64_t loops(unsigned channel) const;

private:
    struct Word {
        uint32_t value = 0;
        uint16_t status = Arinc429Model::kGoodStatus;
        uint32_t gapBits = 4;       // bus time after the word, beyond its 32 bits
        uint32_t afterBits = 0;     // further bus time when a message ends with it
    };
    struct Delivery {
        Arinc429Model* receiver;
        unsigned channel;
        uint32_t value;
        uint16_t status;
    };
    struct Wire {
        unsigned txChannel;
        Arinc429Model* receiver;
        unsigned rxChannel;
        std::optional<uint16_t> arrivalStatus;
    };
    struct Channel {
        Source source = Source::MessageStack;
        bool running = false;
        bool finished = false;      // the loop count ran out
        double busFree = 0;         // microseconds: when the bus takes the next word
        // Message-stack cursor.
        bool inPass = false;
        uint16_t passPtr = 0;
        uint16_t passCount = 0;
        uint32_t block = 0;
        uint32_t word = 0;
        uint64_t passWords = 0;
        double messageStart = 0;
        double nextMessage = 0;     // rate-scheduled: earliest start of the next message
        // FIFOs: next FIFO to look at, and when each may send again.
        uint32_t nextFifo = 0;
        std::vector<double> fifoDue;
        uint64_t words = 0;
        uint64_t loops = 0;
    };

    uint16_t reg(uint32_t offset) const { return word(offset); }
    void setReg(uint32_t offset, uint16_t value) { setWord(offset, value); }
    bool fits(uint32_t offset, uint32_t bytes) const;
    bool transmits(unsigned channel) const;
    double bitMicroseconds(unsigned channel) const;

    // Under mMutex.
    void run(unsigned channel, Channel& c, double now, std::vector<Delivery>& out);
    bool nextStackWord(unsigned channel, Channel& c, double now, Word* out);
    bool settle(unsigned channel, Channel& c);
    bool nextFifoWord(unsigned channel, Channel& c, double now, Word* out);
    void endPass(unsigned channel, Channel& c);
    void send(unsigned channel, Channel& c, const Word& w, std::vector<Delivery>& out);
    uint16_t timeTaggedChannels() const;
    void sendTimeTagged(uint16_t channels, std::vector<Delivery>& out);

    mutable std::mutex mMutex;
    std::shared_ptr<const Clock> mClock;
    Pacing mPacing = Pacing::BitRate;
    unsigned mBurst = kDefaultBurst;
    std::array<Channel, a429::kChannels> mChannels{};
    std::vector<Wire> mWires;
};

}  // namespace vhlsim

#endif
