// ARINC 429 module library: the module's dual-port memory image, the
// instance tables `cardzel` and `carddio429`, the error codes and the whole
// function interface (open and release, general operations, peek and poke,
// receive channels, lookup, filter and translation tables, transmit stacks,
// frames and FIFOs; merged receive mode, time-tagged transmit, IRIG time;
// the discrete block of 429 boards and the interrupt waits). A handle is an
// index into `cardzel`; the calls without handle act on `g_handlezel`.
#ifndef VHL_VHLZEL_H
#define VHL_VHLZEL_H

#include "WinTypes.h"
#include "vhldiscr.h"  // t_IrigOnModuleTime

#include <stddef.h>
#include <stdint.h>

typedef uint16_t usint;
typedef uint32_t uint;
typedef uint8_t uchar;

// ---------------------------------------------------------------------------
// Codes of the library (bare negative integers, no text table). The carrier
// codes (-1001 to -1107) and the remote-access codes (-3100 to -3400) pass
// through the open and release paths unchanged.
enum {
    ZEL_EINVAL = -2,                  // bad keep flag; argument past the module image
    ZEL_ENOMEM_SIM = -5,              // host block of a simulated module or discrete block
    ZEL_EWRONGMODULE = -27,           // not an ARINC 429 module
    ZEL_ENOMODULE = -28,              // no module at that position
    ZEL_EBADHANDLE = -33,
    ZEL_ETOOMANY = -36,               // no free handle
    ZEL_ENOINT = -53,                 // no interrupt for the handle
    ZEL_ETYPE4_ENABLE = -400,
    ZEL_ETYPE3_XMT = -401,
    ZEL_EBADCHAN_CONFIG = -403,
    ZEL_EBADMODE = -404,
    ZEL_EBADCHAN_START = -405,
    ZEL_EBADCHAN_STOP = -406,
    ZEL_EBITRATE = -407,
    ZEL_EBADCHAN_RCVSETUP = -408,
    ZEL_ENOTRCV = -409,
    ZEL_ENOROOM_RING = -410,
    ZEL_EBADCHAN_LKUP = -411,
    ZEL_ENOROOM_LKUP = -412,
    ZEL_ELKUP_DATAONLY = -413,
    ZEL_EBAD_LKUPENTRY = -414,
    ZEL_ENOROOM_LKUPENTRY = -415,
    ZEL_EBADCHAN_LKUPREAD = -416,
    ZEL_EBADCHAN_FILTER = -418,
    ZEL_ENOROOM_FILTER = -419,
    ZEL_EBADCHAN_WORDCNT = -420,
    ZEL_EBADCHAN_ERRCNT = -421,
    ZEL_EBADCHAN_CURLBL = -422,
    ZEL_EBADCHAN_STATUS = -423,
    ZEL_EBADCHAN_LBLTRIG = -424,
    ZEL_EBADCHAN_INTRVL = -425,
    ZEL_EBADCHAN_CNTTRIG = -426,
    ZEL_EBADMASK = -427,              // bad channel mask or channel (masks, reset, filter entries)
    ZEL_ENOHANDLE = -428,             // no open handle (select); bad message range (frame)
    ZEL_ETYPE1_ENABLE = -429,
    ZEL_ENOFILTER = -430,
    ZEL_ENOSTACK = -431,
    ZEL_EFORMAT_RUNNING = -433,
    ZEL_EBADCHAN_INTCOND = -434,
    ZEL_EBADCHAN_TRIGCOND = -435,
    ZEL_EBAD_XMTSETUP = -436,
    ZEL_ENOROOM_STACK = -437,
    ZEL_ENOTXMT = -438,
    ZEL_EBAD_MSGPARAM = -439,
    ZEL_EBAD_MSGNUM = -440,
    ZEL_ENODATA = -441,               // no new lookup data, or the entry changed while read
    ZEL_ENOROOM_MERGE = -442,         // merged ring; also the time-tagged transmit ring
    ZEL_ENOROOM_MERGEFILTER = -443,
    ZEL_EBADCHAN_LOOPCNT = -444,
    ZEL_EBADCHAN_NEXTDATA = -445,
    ZEL_EBAD_MSGSIZE = -446,
    ZEL_ENOROOM_MSGDATA = -447,
    ZEL_ESTACKFULL = -448,
    ZEL_EBADCHAN_CLRCNT = -449,
    ZEL_EBADCHAN_WORDSSENT = -450,
    ZEL_EBADCHAN_XLAT = -451,
    ZEL_EBADCHAN_SKIP = -452,
    ZEL_EBAD_SKIPMSG = -453,
    ZEL_ENOTREADY_OPEN = -461,
    ZEL_ENOTREADY_CONFIG = -462,
    ZEL_ENOTREADY_DIO = -463,
    ZEL_ENORATESCHED = -464,
    ZEL_EBAD_IRIGMODE = -467,
    ZEL_EIRIG_MISMATCH = -469,
    ZEL_ENOIRIG = -470,
    ZEL_EDMA_OVERRUN = -471,          // the module overwrote entries of the DMA shadow block
    ZEL_ENOXLAT = -472,
    ZEL_ENOROOM_XLAT = -473,
    ZEL_ENOROOM_XLATENTRY = -474,     // also more than five operands
    ZEL_ENOONCE = -475,
    ZEL_EDIO_CHANNEL = -500,          // discrete-block channel above 3
    ZEL_EDIO_HWID = -501,             // also: `_Kov` call on a closed discrete-block entry
    ZEL_EMODULENUM = -1029,
    ZEL_ETIMEOUT = -1038              // module register never reached the awaited value
};

// ---------------------------------------------------------------------------
// Constants of the image and the tables.
#define ZEL_MAX_HANDLES 257               // handles 0 to 256
#define ZEL_SLOT_OFFSET 100               // slot of a handle: handle + 100
#define ZEL_SIMULATED_DEVICE 0xFFFF       // device number of a module simulated in host memory
#define ZEL_FREE_ENTRY 999                // card_addr and module of a free entry
#define ZEL_READY_WORD 0xA429             // board_ready once the firmware runs
#define ZEL_NUM_CHANNELS 10               // channel register blocks 0 to 9
#define ZEL_MERGED_CHANNEL 10             // index of the merged ring in the per-channel arrays
#define ZEL_ALLOC_AREA_END 64000          // end of `stacks`, the limit of every allocation
#define ZEL_ALLOC_START 2                 // allocator position after an open
#define ZEL_IMAGE_SIZE 0xFFC8             // 65,480 bytes
#define ZEL_BANK_SIZE 0x10000             // a module's bank; the simulated image is this large
#define ZEL_DIO_REG_OFFSET 0xFFA0         // discrete-block registers in the bank
#define ZEL_RCVBUF_SIZE 65536
#define ZEL_DMA_SHADOW_WORDS 2048
#define ZEL_IRIG_TEXT_SIZE 64             // least size of the IRIG print helpers' text buffer
#define ZEL_TTAG_RING_ENTRIES 5000        // time-tagged transmit ring
#define ZEL_TTAG_MAP_WORDS 10
#define ZEL_TTAG_SENT 0x00FF              // low byte of an entry's status once the module sent it

// Channel `config` bits.
#define ZEL_CFG_SPEED_MASK 0x0003         // 0 low, 1 high, 2 programmable
#define ZEL_CFG_FORMAT_MASK 0x001F        // may not change while a channel runs
#define ZEL_CFG_SEQUENTIAL 0x0020
#define ZEL_CFG_LABEL_TRIGGER 0x0080
#define ZEL_CFG_FRAME 0x0100
#define ZEL_CFG_FILTER 0x0200
#define ZEL_CFG_RATE_SCHED 0x0400
#define ZEL_CFG_TRANSLATE 0x0800

// `rcv_mode` bits.
#define ZEL_RCVMODE_STORAGE_MASK 0x0003
#define ZEL_RCVMODE_STANDARD 0
#define ZEL_RCVMODE_DATA_ONLY 1
#define ZEL_RCVMODE_MERGED 2
#define ZEL_RCVMODE_IRIG 0x0010

// `ch_config` roles.
#define ZEL_ROLE_RECEIVE 1
#define ZEL_ROLE_TRANSMIT 2

// `brd_status` bits.
#define ZEL_BRD_NIOS 0x8000
#define ZEL_BRD_RATE_SCHED 0x2000

// Module types of an instance.
#define ZEL_TYPE_5CHANNEL 1
#define ZEL_TYPE_10CHANNEL 2
#define ZEL_TYPE_VHLPAK_10 3
#define ZEL_TYPE_VHLPAK_13 4

// ---------------------------------------------------------------------------
// Module memory (16-bit little-endian words; offsets fixed by the firmware).

// Channel register block, 48 bytes.
typedef struct {
    usint ser_rcv_strt;     // 0x00
    usint ser_tr_strt;      // 0x02
    usint fr_end;           // 0x04 last word of the frame area
    usint fr_start;         // 0x06 frame area
    usint int_status;       // 0x08 cleared by the host after reading
    usint int_trig_cond;    // 0x0A low byte interrupt, high byte trigger condition
    usint tr_amplitude;     // 0x0C
    usint tr_loop_cnt;      // 0x0E
    usint tr_stk_cnt;       // 0x10 message blocks sent, or number of FIFOs
    usint tr_stk_ptr;       // 0x12 first message block, or the FIFO list
    usint rcv_lbl_trig;     // 0x14
    usint rcv_err_cnt;      // 0x16
    usint rcv_intrvl;       // 0x18
    usint reserved2;        // 0x1A
    usint rcv_cnt_trig;     // 0x1C
    usint rcv_wraparound;   // 0x1E
    usint rcv_count;        // 0x20 free-running entry count; words sent on a transmitter
    usint rcv_filter;       // 0x22 filter or translation table
    usint rcv_lut;          // 0x24 lookup table
    usint rcv_current;      // 0x26 word whose high byte is the last label (lookup mode)
    usint rcv_end;          // 0x28 last byte of the ring; 0 no ring
    usint rcv_start;        // 0x2A first byte of the ring
    usint baudrate;         // 0x2C
    usint config;           // 0x2E
} DPCHN;

// The whole image, 65,480 bytes.
typedef struct {
    usint stacks[32000];        // 0x0000 allocation area
    usint reserved[400];        // 0xFA00
    DPCHN dpchn[10];            // 0xFD20
    int32_t reservedg[11];      // 0xFF00 (dummy-read target of wait2micro)
    usint glb_download_status;  // 0xFF2C
    usint glb_serial_num;       // 0xFF2E
    int32_t ttag_Sentcounter;   // 0xFF30
    int32_t ttag_counter;       // 0xFF34
    usint module_options;       // 0xFF38
    usint last_written;         // 0xFF3A
    usint int_status_busy;      // 0xFF3C bit n: firmware updates channel n's status
    usint glb_int_status;       // 0xFF3E
    usint glb_int_trig_cond;    // 0xFF40
    usint glb_config;           // 0xFF42
    usint glb_lbl_trig;         // 0xFF44
    usint glb_err_cnt;          // 0xFF46
    usint glb_intrvl;           // 0xFF48
    usint glb_wraparound;       // 0xFF4A
    usint glb_cnt_trig;         // 0xFF4C
    usint glb_count;            // 0xFF4E
    usint glb_filter;           // 0xFF50
    usint glb_current;          // 0xFF52
    usint glb_end;              // 0xFF54
    usint glb_start;            // 0xFF56
    usint rcv_mode;             // 0xFF58
    usint ch_config[10];        // 0xFF5A 1 receive, 2 transmit
    usint bit_rate;             // 0xFF6E
    usint chan_int;             // 0xFF70
    usint revision;             // 0xFF72
    usint brd_status;           // 0xFF74
    usint board_ready;          // 0xFF76
    usint host_ready;           // 0xFF78
    usint global_start;         // 0xFF7A
    usint reset_ttag;           // 0xFF7C
    usint reserved_0;           // 0xFF7E
    usint reserved_1;           // 0xFF80
    usint reserved_2;           // 0xFF82
    usint soft_reset;           // 0xFF84
    usint reserved_3[5];        // 0xFF86
    usint ttag_lo;              // 0xFF90
    usint ttag_hi;              // 0xFF92
    usint hw_revision;          // 0xFF94 bits 0-11 revision, 12-15 channels
    usint reserved_4;           // 0xFF96
    usint ch_enable;            // 0xFF98
    usint ch_xmt_rcv;           // 0xFF9A
    usint flash_ctrl;           // 0xFF9C
    usint reserved_x;           // 0xFF9E
    usint reserved_5[15];       // 0xFFA0 (discrete-block registers on some boards)
    usint reserved_6;           // 0xFFBE
    usint IRIGttag[4];          // 0xFFC0
} GLOBAL;

// Receive entries.
typedef struct {
    usint DataHi;
    usint DataLo;
    usint TimeTagHi;
    usint TimeTagLo;
    usint Status;
} SEQ_DATA;

typedef struct {
    usint DataHi;
    usint DataLo;
    usint TimeTag1;
    usint TimeTag2;
    usint TimeTag3;
    usint TimeTag4;
    usint Status;
} SEQ_DATA_IRIG;

// Lookup entries; `status` bit 0 new word, bit 15 interrupt on arrival.
typedef struct {
    usint data_hi;
    usint data_lo;
    usint timeTag_hi;
    usint timeTag_lo;
    usint errorCount;
    usint status;
} LOOKUP_ZEL;

typedef struct {
    usint data_hi;
    usint data_lo;
    usint TimeTag1;
    usint TimeTag2;
    usint TimeTag3;
    usint TimeTag4;
    usint errorCount;
    usint status;
} LOOKUP_IRIG_ZEL;

// Translation entry: `Function` then up to five operands, low word first.
typedef struct {
    uint Function;
    uint Data[5];
} TRANSLATIONENTRY;

#define ZEL_XLAT_AND 0x001
#define ZEL_XLAT_OR 0x002
#define ZEL_XLAT_NAND 0x004
#define ZEL_XLAT_XOR 0x008
#define ZEL_XLAT_NOR 0x010
#define ZEL_XLAT_ADD 0x020
#define ZEL_XLAT_SUBTRACT 0x040
#define ZEL_XLAT_REPLACE 0x100
#define ZEL_XLAT_REPLACE_LABEL 0x200
#define ZEL_XLAT_SKIP 0x800
#define ZEL_XLAT_MAX_OPERANDS 5

// Message block of a transmit stack, 8 bytes.
typedef struct {
    usint control;      // bits 0-5 error injection, 0x40 skip, 0x80 once; 0xFFFF end block
    usint dly_wdcnt;    // low byte word count, high byte inter-word delay
    usint data;         // data area; the next block's `data` ends it
    usint intermsg;
} TRANS_BLK;

#define ZEL_MSG_SKIP 0x0040
#define ZEL_MSG_ONCE 0x0080
#define ZEL_MSG_END_BLOCK 0xFFFF

// Entry of the firmware's frame table.
typedef struct {
    usint fr_msg;
    usint fr_bits;
    usint fr_bitcnt;
    usint fr_msgsize;
} FREQTAB;

// Transmit FIFO: a 20-byte header, then 6 bytes per entry.
typedef struct {
    usint control;
    usint data_hi;
    usint data_lo;
} TRANSMIT_FIFO_ENTRY;

typedef struct {
    usint ticksBetweenTransmissions;    // +0
    usint numEntries;                   // +2 N
    usint nextEntryToTransmit;          // +4 T
    usint nextEntryToLoad;              // +6 L; 0xFFFF never loaded
    usint control;                      // +8
    usint interruptIndex;               // +10
    usint stopIndex;                    // +12
    usint nextTransmission[3];          // +14
    TRANSMIT_FIFO_ENTRY FifoData[1];    // +20, numEntries of them
} TRANSMIT_FIFO;

#define ZEL_FIFO_HEADER_SIZE 20
#define ZEL_FIFO_NEVER_LOADED 0xFFFF

// A caller's FIFO entry (host memory).
typedef struct {
    int32_t control;    // low 16 bits stored
    int32_t data;       // the ARINC word
} FIFO_DATA_CONTROL;

// Registers of the discrete block of a 429 board, at 0xFFA0 of its bank.
typedef struct {
    usint input;            // 0x00
    usint threshold;        // 0x02
    usint output[5];        // 0x04
    usint start;            // 0x0E
    usint reset;            // 0x10
    usint trigger_mask;     // 0x12
    usint trigger_value;    // 0x14
    usint interrupt_pend;   // 0x16
    usint reset_pend;       // 0x18
    usint trigger_dest;     // 0x1A
    usint hwid;             // 0x1C 29 for this block
    usint reserved[4080];   // 0x1E
} t_vhl_dio_reg;

#define ZEL_DIO_HWID 29
#define ZEL_DIO_SIM_BLOCK_SIZE 32   // host block of a simulated discrete block: every peekable word
#define ZEL_DIO_CHANNELS 4          // inputs 0 to 3, outputs 0 to 3

// ---------------------------------------------------------------------------
// Host records.

typedef struct {
    usint dmaShadowBufferHasData;
    uint64_t beginDpramOffset;
    uint64_t endDpramOffset;
    uint64_t nextDataWordIndex;
    usint msgData[ZEL_DMA_SHADOW_WORDS];
} dmaShadow_Zel;

typedef struct {
    SEQ_DATA_IRIG* pNextIRIGMsgInLclBuffer;
    SEQ_DATA* pNextSeqMsgInLclBuffer;   // also walks data-only entries
    uint* pNextDataMsgInLclBuffer;
    uint numMsgsInLclBuffer;            // entries not yet handed out
    unsigned char buffer[ZEL_RCVBUF_SIZE];
} s_RcvBufManagement;

typedef struct {
    usint card_addr;                // device number; 999 free; 0xFFFF simulated
    char devname[50];
    usint module;                   // bank: module number, plus one above 3; 999 free
    usint originalModuleNumber;
    BOOL allocated;
    unsigned char* segaddr;         // mapped bank, simulated block, or null (remote)
    GLOBAL* glob;
    DWORD_PTR dataptr;              // next free byte of module memory
    usint cur_read_ptr[11];
    usint transmit_data_begin[10];
    usint total_num_messages[10];
    usint rcv_start[11];
    usint rcv_end[11];
    usint lastCountRead[11];
    usint labelsInRcvBuffer[11];    // ring capacity in entries
    int32_t counterHi[11];
    usint max_channels;
    int32_t intnum;
    int32_t type;
    usint mergestart;
    usint mergeend;
    usint mrcv_mode;
    uint64_t instr;
    void* card_address;
    uint globTarnbadr;
    uint nextTTagEntry;
    BOOL isTTagDataWrapped;
    BOOL dmaAvailable;
    BOOL useDmaIfAvailable;
    dmaShadow_Zel dmaShadowBuffer[11];
    int64_t prog_bit_rate;
    int isVhlPAK;
    int isPCMCIA;
    BOOL isNiosProcessor;
    BOOL isRimo;
    int rimoDiscrHandle;
    BOOL is32bitAccess;
    s_RcvBufManagement mBufManagement[11];
    int IrigTtagModeSupported;
    int supportIrigModeFW;
    int isIrigMode;
    // The index is held by a discrete-block handle: `allocated` only keeps it
    // from the 429 opens, the 429 calls refuse it.
    BOOL heldByDio;
} INSTANCE_ZEL;

typedef struct {
    usint allocated;            // index in use, by a discrete-block or a 429 handle
    usint card_addr;
    char devname[20];
    uint64_t instr;
    void* card_address;
    int32_t intnum;
    usint module;
    usint originalModuleNumber;
    volatile t_vhl_dio_reg* vhl_dioreg;
    int isVhlPAK;
    int isPCMCIA;
    int isRimo;
    int rimoDiscrHandle;
    int outchannelOffset;
    usint rimoDiscrInTrigMask;
    usint rimoDiscrInTrigValue;
    usint outChannelShadow[4];
    usint outChannelShadowNeedsFlush;
    // The index is held by a 429 handle: `allocated` only keeps it from the
    // discrete-block opens, the discrete-block calls refuse it.
    usint heldBy429;
} t_INSTANCE_DIO;

// ---------------------------------------------------------------------------
// Layout of the image (a firmware contract).
#ifdef __cplusplus
#define ZEL_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZEL_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
ZEL_LAYOUT_ASSERT(sizeof(DPCHN) == 48, "DPCHN is 48 bytes");
ZEL_LAYOUT_ASSERT(offsetof(DPCHN, int_status) == 0x08, "DPCHN.int_status");
ZEL_LAYOUT_ASSERT(offsetof(DPCHN, tr_stk_cnt) == 0x10, "DPCHN.tr_stk_cnt");
ZEL_LAYOUT_ASSERT(offsetof(DPCHN, rcv_count) == 0x20, "DPCHN.rcv_count");
ZEL_LAYOUT_ASSERT(offsetof(DPCHN, rcv_end) == 0x28, "DPCHN.rcv_end");
ZEL_LAYOUT_ASSERT(offsetof(DPCHN, config) == 0x2E, "DPCHN.config");
ZEL_LAYOUT_ASSERT(sizeof(GLOBAL) == ZEL_IMAGE_SIZE, "GLOBAL is 65,480 bytes");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, reserved) == 0xFA00, "GLOBAL.reserved");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, dpchn) == 0xFD20, "GLOBAL.dpchn");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, reservedg) == 0xFF00, "GLOBAL.reservedg");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, glb_serial_num) == 0xFF2E, "GLOBAL.glb_serial_num");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, ttag_Sentcounter) == 0xFF30, "GLOBAL.ttag_Sentcounter");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, last_written) == 0xFF3A, "GLOBAL.last_written");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, int_status_busy) == 0xFF3C, "GLOBAL.int_status_busy");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, glb_count) == 0xFF4E, "GLOBAL.glb_count");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, glb_start) == 0xFF56, "GLOBAL.glb_start");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, rcv_mode) == 0xFF58, "GLOBAL.rcv_mode");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, ch_config) == 0xFF5A, "GLOBAL.ch_config");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, bit_rate) == 0xFF6E, "GLOBAL.bit_rate");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, revision) == 0xFF72, "GLOBAL.revision");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, board_ready) == 0xFF76, "GLOBAL.board_ready");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, global_start) == 0xFF7A, "GLOBAL.global_start");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, soft_reset) == 0xFF84, "GLOBAL.soft_reset");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, ttag_lo) == 0xFF90, "GLOBAL.ttag_lo");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, hw_revision) == 0xFF94, "GLOBAL.hw_revision");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, ch_enable) == 0xFF98, "GLOBAL.ch_enable");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, ch_xmt_rcv) == 0xFF9A, "GLOBAL.ch_xmt_rcv");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, reserved_5) == ZEL_DIO_REG_OFFSET, "GLOBAL.reserved_5");
ZEL_LAYOUT_ASSERT(offsetof(GLOBAL, IRIGttag) == 0xFFC0, "GLOBAL.IRIGttag");
ZEL_LAYOUT_ASSERT(sizeof(SEQ_DATA) == 10, "SEQ_DATA is 10 bytes");
ZEL_LAYOUT_ASSERT(sizeof(SEQ_DATA_IRIG) == 14, "SEQ_DATA_IRIG is 14 bytes");
ZEL_LAYOUT_ASSERT(sizeof(LOOKUP_ZEL) == 12, "LOOKUP_ZEL is 12 bytes");
ZEL_LAYOUT_ASSERT(sizeof(LOOKUP_IRIG_ZEL) == 16, "LOOKUP_IRIG_ZEL is 16 bytes");
ZEL_LAYOUT_ASSERT(sizeof(TRANSLATIONENTRY) == 24, "TRANSLATIONENTRY is 24 bytes");
ZEL_LAYOUT_ASSERT(sizeof(TRANS_BLK) == 8, "TRANS_BLK is 8 bytes");
ZEL_LAYOUT_ASSERT(offsetof(TRANSMIT_FIFO, FifoData) == ZEL_FIFO_HEADER_SIZE, "TRANSMIT_FIFO data");
ZEL_LAYOUT_ASSERT(sizeof(TRANSMIT_FIFO_ENTRY) == 6, "TRANSMIT_FIFO entry is 6 bytes");
ZEL_LAYOUT_ASSERT(offsetof(t_vhl_dio_reg, hwid) == 0x1C, "t_vhl_dio_reg.hwid");
ZEL_LAYOUT_ASSERT(offsetof(t_vhl_dio_reg, reset) == 0x10, "t_vhl_dio_reg.reset");

#ifdef __cplusplus
extern "C" {
#endif

extern INSTANCE_ZEL cardzel[ZEL_MAX_HANDLES];
extern t_INSTANCE_DIO carddio429[ZEL_MAX_HANDLES];
extern int g_handlezel;
extern int struct_initialized;
extern usint modtype;

// Tables, open, attach and release.
void Init_Instance_Structs(void);
int Init_Module_Zel(usint device_num, usint module_num, usint enabled_channels, usint xmt_channels);
int Attach_Module_Zel(usint device_num, usint module_num, usint* pEnabled_channels, usint* pXmt_channels);
int Init_Attach_Module_Zel(usint device_num, usint module_num, usint* pEnabled_channels, usint* pXmt_channels,
                           BOOL initFlag);
int Release_Module_Zel(int handlezel);
int Select_Module_Zel(usint device_num, usint module_num);
int Init_Module_DIO(usint device_num);
int Release_Module_DIO(int handledio);
int Get_DmaAvailable_Zel(int handlezel, int* pDmaEnabled);
int Set_UseDmaIfAvailable_Zel(int handlezel, BOOL useDmaFlag);
int Get_UseDmaIfAvailable_Zel(int handlezel, BOOL* pUseDmaFlag);
int Test_Rimo_ModuleReset_Zel(int handlezel);

// General module operations. The reads from Read_Revision_Zel to
// Read_Chan_Config_Register_Zel give the remote-access error (negative) when
// the module's box did not answer.
int Read_Revision_Zel(int handlezel);
int Read_HwRevision_Zel(int handlezel);
int Read_SerialNumber_Zel(int handlezel);
int Read_Number_Of_Channels_Zel(int handlezel);
int Read_Board_Status_Zel(int handlezel);
int Read_Global_Start_Zel(int handlezel);
int Read_Chan_Config_Stat_Zel(int handlezel, usint channel);
int Read_Chan_Config_Register_Zel(int handlezel, usint channel);
int Read_Board_Intr_Status_Zel(int handlezel);
int Reset_Ttag_Zel(int handlezel);
int Get_Time_Tag_Zel(int handlezel, uint* timetag);
int Set_Global_Storage_Mode_Zel(int handlezel, usint mode);
int Set_IRIG_Timetag_Mode_Zel(int handlezel, usint mode);
int Start_Channel_Zel(int handlezel, usint channel);
int Start_Selected_Channels_Zel(int handlezel, usint selected_channels, BOOL keep_existing_as_is);
int Stop_Channel_Zel(int handlezel, usint channel);
int Stop_Selected_Channels_Zel(int handlezel, usint selected_channels);
int Set_Prog_Bit_Rate_Zel(int handlezel, unsigned long hz);
int Reset_Channel_Configuration_Zel(int handlezel, usint channel, usint config);
void wait2micro(void);
int Get_Memory_Pointer_Zel(int handlezel, uint offset, char** memptr);

// Peek and poke.
int Vhl_Peek_BYTE_Zel(int handlezel, usint offset, BYTE* data);
int Vhl_Poke_BYTE_Zel(int handlezel, usint offset, BYTE* data);
int Vhl_Peek_WORD_Zel(int handlezel, usint offset, usint* data);
int Vhl_Poke_WORD_Zel(int handlezel, usint offset, usint* data);
int Vhl_Peek_DWORD_Zel(int handlezel, usint offset, uint* data);
int Vhl_Poke_DWORD_Zel(int handlezel, usint offset, uint data);
int Vhl_Peek_Word_Buffer_Zel(int handlezel, usint offset, BYTE* buffer, usint size);
int Vhl_Poke_Word_Buffer_Zel(int handlezel, usint offset, BYTE* buffer, usint size);

// Receive channels and the ring reader.
int Setup_Receive_Channel_Zel(int handlezel, usint channel, usint config, usint num_data_words);
int Read_Monitor_Block_Zel(int handlezel, usint channel, unsigned char** userbuffer, usint entrySize,
                           uint* nummsgs, int* overwritten);
int Read_Next_Data_Zel(int handlezel, usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                       int* overwritten);
int Read_Next_Data_IRIG_Zel(int handlezel, usint channel, usint num_32bit_data_words_desired, usint* msgptr,
                            int* overwritten);
int Read_Rcvd_Data_Word_Cnt_Zel(int handlezel, usint channel);
int Clear_Rcv_Word_Count_Zel(int handlezel, usint channel);
int myMemCopy(void* destPointer, void* srcPointer, int count, int is32BitAccess);
int PerformLongDMARead(int nDevice, int nModule, char* pBuffer, unsigned long dwLengthInBytes,
                       char* pAddressOnCard);

// Lookup, filter and translation tables, triggers and counters.
int Enable_Lkup_Table_Zel(int handlezel, usint channel);
int Enter_Lkup_Entry_Zel(int handlezel, usint channel, uchar label, usint intr);
int Read_Lkup_Data_Zel(int handlezel, usint channel, uchar label, usint* msgptr);
int Read_Lkup_Current_Lbl_Zel(int handlezel, usint channel, uchar* label);
int Enable_Filter_Table_Zel(int handlezel, usint channel, usint* table_ptr);
int Readback_Filter_Entry_Zel(int handlezel, usint channel, uchar label);
int Set_Filter_Entry_Zel(int handlezel, usint channel, uchar label, usint newentry);
int Add_Translation_Entry_Zel(int handlezel, uint ANDvalue, uint ORvalue, uint XORvalue, uint ADDvalue,
                              uint SUBTRACTvalue, uint NANDvalue, uint NORvalue, uint REPLACEvalue,
                              uint REPLACElabelValue, uint Skip, uint* TranslationEntryHandle);
int Alter_Translation_Entry_Zel(int handlezel, uint ANDvalue, uint ORvalue, uint XORvalue, uint ADDvalue,
                                uint SUBTRACTvalue, uint NANDvalue, uint NORvalue, uint REPLACEvalue,
                                uint REPLACElabelValue, uint Skip, uint TranslationEntryHandle);
int Map_Label_To_Translation_Entry_Zel(int handlezel, usint channel, uint label, uint TranslationEntryHandle);
int Enable_Translation_Table_Zel(int handlezel, usint channel);
int Read_Rcvd_Error_Cnt_Zel(int handlezel, usint channel);
int Clear_Rcvd_Error_Cnt_Zel(int handlezel, usint channel);
int Set_Rcvd_Error_Cnt_Zel(int handlezel, usint channel, usint value);
int Read_Channel_Status_Zel(int handlezel, usint channel);
int Set_Label_Trigger_Zel(int handlezel, usint channel, uchar label);
int Set_Rcv_Interval_Trig_Zel(int handlezel, usint channel, usint interval);
int Set_Rcv_Word_Cnt_Trig_Zel(int handlezel, usint channel, usint count);
int Set_Interrupt_Cond_Zel(int handlezel, usint channel, usint condition);
int Set_Trigger_Cond_Zel(int handlezel, usint channel, usint condition);

// Transmit channels, messages and frames.
int Setup_Transmit_Channel_Zel(int handlezel, usint channel, usint config, usint max_messages, usint loop_cntr);
int Allocate_Message_Zel(int handlezel, usint channel, usint max_msg_size);
int Load_Message_Zel(int handlezel, usint channel, usint msg_num, usint err_inj, usint word_cnt,
                     usint interword_dly, usint intermsg_rate, usint* msgptr);
int Set_Skip_Message_Zel(int handlezel, usint channel, usint msg_num, usint skip_flag);
int Set_Transmit_Message_Once_Zel(int handlezel, usint channel, usint msg_num);
int Read_Tx_Loop_Cnt_Zel(int handlezel, usint channel);
int Read_Tx_Total_Words_Sent_Zel(int handlezel, usint channel);
int Get_Message_Address_Zel(int handlezel, usint channel, usint msg_num, uint** card_dataptr);
int Set_Transmit_Loop_Counter_Zel(int handlezel, usint channel, usint loop_cntr);
int Setup_Frame_Zel(int handlezel, usint channel, usint begin_message, usint end_message);

// Transmit FIFOs.
int Allocate_MAX_Transmit_FIFOs_Zel(int handlezel, usint channel, usint numFIFOs);
int Allocate_Transmit_FIFO_Zel(int handlezel, usint channel, int FIFOnumber, int FIFOmaxSize, int frequency);
int Set_Transmit_FIFO_Size_Zel(int handlezel, usint channel, int FIFOnumber, int FIFOsize);
int Load_Transmit_FIFO_Zel(int handlezel, usint channel, int FIFOnumber, FIFO_DATA_CONTROL* data, int numWords,
                           int* actualLoaded, int* actualStartIndex);
int Get_Transmit_FIFO_NextTransmitIndex_Zel(int handlezel, usint channel, int FIFOnumber,
                                            int* nextTransmitIndex);
int Set_Transmit_FIFO_StopIndex_Zel(int handlezel, usint channel, int FIFOnumber, int stopIndex);
int Set_Transmit_FIFO_InterruptIndex_Zel(int handlezel, usint channel, int FIFOnumber, int interruptIndex);
int Load_Transmit_FIFO_numtransmittedZel(int handlezel, usint channel, int FIFOnumber, int numWords);

// The discrete block of a 429 board (four inputs, four outputs): registers
// of the board's bank 0, or the discrete module of a Rimo box.
int Read_All_Input_Discretes_DIO(int handledio, usint* readbuf);
int Read_Input_Discrete_DIO(int handledio, usint inchannel, usint* value);
int Write_Output_Discrete_DIO(int handledio, usint outchannel, usint value);
int Read_Output_Discrete_DIO(int handledio, usint outchannel, usint* value);
int Set_Threshold_DIO(int handledio, usint threshold);
int Start_Discrete_DIO(int handledio);
int Stop_Discrete_DIO(int handledio);
int Is_Discrete_Started_DIO(int handledio, BOOL* startedFlag);
int Set_Trigger_DIO(int handledio, usint inchannel, int triggerval);
int Set_Trigger_Mask_DIO(int handledio, usint mask);
int Set_Trigger_Value_DIO(int handledio, usint value);
int Set_Trigger_Destination_DIO(int handledio, usint dest);
int Read_Pending_Register_DIO(int handledio, usint* pending_reg);
int Read_Pending_DIO(int handledio, usint inchannel, usint* pending_val);
int Reset_Pending_Register_DIO(int handledio, usint pending_reg);
int Reset_Pending_DIO(int handledio, usint inchannel);
int Reset_DIO(int handledio);
int Get_HWid_DIO(int handledio, usint* hwid);
int Peek_DIO(int handledio, usint offset, usint* val);

// The same under `_Kov`: -33 out of range, -501 for a closed entry.
int Read_Input_Discrete_Kov(int handledio, usint inchannel, usint* value);
int Read_All_Input_Discretes_Kov(int handledio, usint* readbuf);
int Write_Output_Discrete_Kov(int handledio, usint outchannel, usint value);
int Read_Output_Discrete_Kov(int handledio, usint outchannel, usint* value);
int Set_Threshold_Kov(int handledio, usint threshold);
int Start_Discrete_Kov(int handledio);
int Stop_Discrete_Kov(int handledio);
int Set_Trigger_Kov(int handledio, usint inchannel, int triggerval);
int Set_Trigger_Mask_Kov(int handledio, usint mask);
int Set_Trigger_Value_Kov(int handledio, usint value);
int Set_Trigger_Destination_Kov(int handledio, usint dest);
int Read_Pending_Kov(int handledio, usint inchannel, usint* pending_val);
int Read_Pending_Register_Kov(int handledio, usint* pending_reg);
int Reset_Pending_Kov(int handledio, usint inchannel);
int Reset_Pending_Register_Kov(int handledio, usint pending_reg);
int Reset_Kov(int handledio);
int Get_HWid_Kov(int handledio, usint* hwid);
int Peek_Kov(int handledio, usint offset, usint* val);

// Interrupts of 429 handles and of discrete-block handles: one handle, its
// count, or the first of several (bit p for the handle at position p, p mod 32).
int Wait_For_Interrupt_Zel(int handlezel, unsigned timeout);
int Get_Interrupt_Count_Zel(int handlezel, unsigned* Sys_Interrupts_Ptr);
int Wait_For_Multiple_Interrupts_Zel(int numints, int* handle_array, unsigned timeout,
                                     unsigned long* pInterrupt_Bitfield);
int Wait_For_Interrupt_DIO(int brddio, unsigned timeout);
int Get_Interrupt_Count_DIO(int brddio, unsigned* Sys_Interrupts_Ptr);
int Wait_For_Multiple_Interrupts_DIO(int numints, int* handle_array, unsigned timeout,
                                     unsigned long* Interrupt_Bitfield);

// Merged receive mode: every receive channel stores into one ring (ring 10).
int Setup_Merge_Mode_Zel(int handlezel, usint num_data_words, usint wrap_around);
int Set_Merge_Label_Trigger_Zel(int handlezel, unsigned char label);
int Set_Merge_Interval_Trig_Zel(int handlezel, usint interval);
int Set_Merge_Word_Cnt_Trig_Zel(int handlezel, usint count);
int Set_Merge_Intr_Cond_Zel(int handlezel, usint condition);
int Set_Merge_Trig_Cond_Zel(int handlezel, usint condition);
int Enable_Merge_Filter_Table_Zel(int handlezel, usint* table_ptr);
int Read_Next_Merge_Data_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
int Read_Next_Merge_Data_IRIG_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr,
                                  int* overwritten);
// Eight words per entry in msgptr (the eighth is not written).
int Read_Next_Merge_Data_IRIG1_Zel(int handlezel, usint num_32bit_data_words_desired, usint* msgptr,
                                   int* overwritten);
int Read_Next_Merge_Fast_Zel(int handlezel, usint num_data_words, usint* msgptr, int* overwritten);
int Read_Merge_Rcvd_Word_Cnt_Zel(int handlezel);
int Read_Merge_Error_Cnt_Zel(int handlezel);
int Read_Merge_Status_Zel(int handlezel);
int Clear_Merge_Word_Count_Zel(int handlezel);
int Load_DmaShadowBuffer_Merge_Zel(int handlezel);
int Read_DmaShadowBuffer_Merge_Zel(int handlezel, usint num_32bit_data_words_desired, usint* pMsgBuffer,
                                   usint* pnum_32bit_data_words_read);

int Setup_Merge_Mode(usint num_data_words, usint wrap_around);
int Set_Merge_Label_Trigger(unsigned char label);
int Set_Merge_Interval_Trig(usint interval);
int Set_Merge_Word_Cnt_Trig(usint count);
int Set_Merge_Intr_Cond(usint condition);
int Set_Merge_Trig_Cond(usint condition);
int Enable_Merge_Filter_Table(usint* table_ptr);
int Read_Next_Merge_Data(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
int Read_Next_Merge_Data_IRIG(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
int Read_Next_Merge_Data_IRIG1(usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
int Read_Next_Merge_Fast(usint num_data_words, usint* msgptr, int* overwritten);
int Read_Merge_Rcvd_Word_Cnt(void);
int Read_Merge_Error_Cnt(void);
int Read_Merge_Status(void);
int Clear_Merge_Word_Count(void);
int Load_DmaShadowBuffer_Merge(void);
int Read_DmaShadowBuffer_Merge(usint num_32bit_data_words_desired, usint* pMsgBuffer,
                               usint* pnum_32bit_data_words_read);

// Time-tagged transmit: a ring of 5,000 `SEQ_DATA` entries that the module
// sends at their time tags. Shares the merge registers with merged mode.
int Setup_Ttag_Mode_Zel(int handlezel, usint flag, usint* pMap);
int Add_TTAG_Data_Zel(int handlezel, SEQ_DATA* pSEQdata, int numlabels, int* labelsAdded);

// IRIG time of a module with Nios firmware, and the BCD helpers. The print
// helpers write at most ZEL_IRIG_TEXT_SIZE bytes (the text and its NUL):
// outString must hold that many.
int Get_ModuleIrigTime_Zel(int handlezel, t_IrigOnModuleTime* IrigTime);
int Convert_IrigTimetag_BCD_to_Decimal_Zel(usint moduleTime[4], t_IrigOnModuleTime* IrigTime);
void PrintIRIGtime(usint ttag1, usint ttag2, usint ttag3, usint ttag4, char* outString);
void PrintIRIGtime_Zel(t_IrigOnModuleTime* IrigTime, char* outString);
unsigned BCDtoBinary(unsigned BCDvalue);
unsigned BuildBCD_Zel(unsigned binaryValue, unsigned bitOffset, unsigned numDigits);

// Calls without handle, on `g_handlezel`.
int Read_Revision(void);
int Read_Board_Intr_Status(void);
int Read_Board_Status(void);
int Read_Chan_Config_Stat(usint channel);
int Reset_Ttag(void);
int Read_Global_Start(void);
int Set_Global_Storage_Mode(usint mode);
int Start_Channel(usint channel);
int Stop_Channel(usint channel);
int Set_Prog_Bit_Rate(unsigned long hz);
int Reset_Channel_Configuration(usint channel, usint config);
int Get_Time_Tag(uint* timetag);
int Setup_Receive_Channel(usint channel, usint config, usint num_data_words);
int Enable_Lkup_Table(usint channel);
int Enter_Lkup_Entry(usint channel, uchar label, usint intr);
int Read_Lkup_Data(usint channel, uchar label, usint* msgptr);
int Read_Next_Data(usint channel, usint num_32bit_data_words_desired, usint* msgptr, int* overwritten);
int Enable_Filter_Table(usint channel, usint* table_ptr);
int Read_Rcvd_Data_Word_Cnt(usint channel);
int Read_Rcvd_Error_Cnt(usint channel);
int Read_Lkup_Current_Lbl(usint channel, uchar* label);
int Read_Channel_Status(usint channel);
int Set_Label_Trigger(usint channel, uchar label);
int Set_Rcv_Interval_Trig(usint channel, usint interval);
int Set_Rcv_Word_Cnt_Trig(usint channel, usint count);
int Set_Interrupt_Cond(usint channel, usint condition);
int Set_Trigger_Cond(usint channel, usint condition);
int Clear_Rcv_Word_Count(usint channel);
int Readback_Filter_Entry(usint channel, uchar label);
int Set_Filter_Entry(usint channel, uchar label, usint newentry);
int Setup_Transmit_Channel(usint channel, usint config, usint max_messages, usint loop_cntr);
int Allocate_Message(usint channel, usint max_msg_size);
int Load_Message(usint channel, usint msg_num, usint err_inj, usint word_cnt, usint interword_dly,
                 usint intermsg_rate, usint* msgptr);
int Read_Tx_Loop_Cnt(usint channel);
int Read_Tx_Total_Words_Sent(usint channel);
int Get_Message_Address(usint channel, usint msg_num, uint** card_dataptr);
int Set_Transmit_Loop_Counter(usint channel, usint loop_cntr);
int Setup_Frame(usint channel, usint begin_message, usint end_message);
int Vhl_Peek(usint offset, usint* data);
int Vhl_Poke(usint offset, usint* data);

#ifdef __cplusplus
}
#endif

#endif
