#pragma once
// The names of the player's protocol: its memory units, vendor requests and packet magics. The
// host's device operations and the simulated player both speak through these.
#include <cstdint>
#include <string_view>

namespace sablo::core {

// A memory unit of the player: 0 internal, 1 SD card. A plain integer, so callers pass 0 and 1.
using MemUnit = std::uint8_t;
inline constexpr MemUnit kInternalMemory = 0;
inline constexpr MemUnit kSdCard = 1;

// Vendor control requests. Each asks for a 12-byte reply whose first byte is the status; 0x01
// means success. The numbered ones are sent in the start handshake; what they do is not known.
inline constexpr std::uint8_t kCmd60 = 0x60;   // also ends a write: the player commits the file
inline constexpr std::uint8_t kCmd61 = 0x61;
inline constexpr std::uint8_t kCmd63 = 0x63;   // answered by two 64-byte packets
inline constexpr std::uint8_t kCmd65 = 0x65;
inline constexpr std::uint8_t kRioMemI = 0x68;      // storage record; value = memory unit
inline constexpr std::uint8_t kRioFileI = 0x69;     // file record; value = memory unit, index = slot
inline constexpr std::uint8_t kOpRioWrite = 0x6C;   // upload a new file; value = memory unit
inline constexpr std::uint8_t kOpRioRead = 0x70;    // download; value = memory unit
inline constexpr std::uint8_t kOpRioDel = 0x78;     // delete; value = memory unit
inline constexpr std::uint8_t kRioSetTime = 0x7B;   // clock: value high 16 bits, index low 16 bits
inline constexpr std::uint8_t kOpRioOvwrt = 0x88;   // overwrite; index = the file number's low 16 bits

inline constexpr std::uint16_t kControlReplyLength = 12;
inline constexpr std::uint8_t kStatusOk = 0x01;

// The magics that open every 64-byte bulk packet.
namespace magic {
// Sent by the host.
inline constexpr std::string_view kBlockFollows = "CRIODATA";    // a data block, or a download's request
inline constexpr std::string_view kHeaderFollows = "CRIOINFO";   // the 2048-byte header ending a write
inline constexpr std::string_view kAbort = "CRIOABRT";
// Sent by the player.
inline constexpr std::string_view kAccepted = "SRIORDY";   // the one seven-letter magic
inline constexpr std::string_view kData = "SRIODATA";      // ready for data, block received, block follows
inline constexpr std::string_view kDone = "SRIODONE";      // download finished
inline constexpr std::string_view kNoSuchFile = "SRIONOFL";
inline constexpr std::string_view kDeleteStarted = "SRIODELS";
inline constexpr std::string_view kDeleteDone = "SRIODELD";
inline constexpr std::string_view kSrioFmtd = "SRIOFMTD";   // known by name only
}   // namespace magic

}   // namespace sablo::core
