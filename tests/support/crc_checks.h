/*
 * Holds a compile-time table of CRC parameter sets with their expected results, and two lookups
 * over it for tests. crcCheck() finds a row by its exact name and hands out a reference into the
 * table, and crcCheckBytesLe() builds on it to turn that row's check value into bytes. Nothing
 * here computes a CRC: a test feeds the shared input to the implementation under test and compares
 * the result with the row. The table is constant, so the lookups share no mutable state and can be
 * called in any order.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstring>

namespace testsupport {

// One parameter set of the published catalogue of parametrised CRC algorithms with its check
// value, the CRC of the nine ASCII digits "123456789". init is the register in written order,
// as the catalogue gives it. crccheck is the class of the same algorithm in Debian's
// python3-crccheck, for the tests that compare with it on random data ("" where none does).
struct CrcCheck
{
    // The rows fill the fields by position, so the field order is part of the table's format.
    // Swapping two fields of the same type, such as poly and init, would still compile and
    // silently change the meaning of every row.
    const char *name; // the catalogue's current name
    // Register size in bits, from 2 to 64 in the table. Code that derives a mask from it must
    // treat 64 apart, since shifting a 64-bit one by 64 is undefined.
    int width;
    // Written without the top term and with the highest power first, in reflected rows too:
    // CRC-16/ARC has 0x8005, which a right-shifting implementation must reverse to 0xA001.
    quint64 poly;
    // A right-shifting implementation must bit-reverse this as well. It shows where the value is
    // not symmetric: 0xB2AA of CRC-16/RIELLO becomes 0x554D.
    quint64 init;
    // Applied last, after any output reflection. CRC-16/IBM-3740 and CRC-16/GENIBUS differ just
    // here: 0x29B1 ^ 0xFFFF gives 0xD64E.
    quint64 xorout;
    bool reflectIn;
    // Separate from reflectIn because CRC-12/UMTS reflects its output alone: the 0xF5B of
    // CRC-12/DECT, reversed over 12 bits, is its 0xDAF.
    bool reflectOut;
    quint64 check;
    const char *crccheck;
};

// The array has ten elements because of the terminating NUL, so a length taken with sizeof must
// drop one.
inline constexpr char kCrcCheckInput[] = "123456789";

// Every parameter set the tests check, in order of width and name.
inline constexpr CrcCheck kCrcChecks[] = {
    {"CRC-2/GSM", 2, 0x1, 0x0, 0x3, false, false, 0x1, ""},
    {"CRC-3/GSM", 3, 0x3, 0x0, 0x7, false, false, 0x4, ""},
    {"CRC-3/ROHC", 3, 0x3, 0x7, 0x0, true, true, 0x6, ""},
    {"CRC-4/G-704", 4, 0x3, 0x0, 0x0, true, true, 0x7, "Crc4G704"},
    {"CRC-4/INTERLAKEN", 4, 0x3, 0xF, 0xF, false, false, 0xB, ""},
    {"CRC-5/EPC-C1G2", 5, 0x09, 0x09, 0x00, false, false, 0x00, "Crc5EpcC1G2"},
    {"CRC-5/G-704", 5, 0x15, 0x00, 0x00, true, true, 0x07, "Crc5G704"},
    {"CRC-5/USB", 5, 0x05, 0x1F, 0x1F, true, true, 0x19, "Crc5Usb"},
    {"CRC-6/CDMA2000-A", 6, 0x27, 0x3F, 0x00, false, false, 0x0D, "Crc6Cdma2000A"},
    {"CRC-6/CDMA2000-B", 6, 0x07, 0x3F, 0x00, false, false, 0x3B, "Crc6Cdma2000B"},
    {"CRC-6/G-704", 6, 0x03, 0x00, 0x00, true, true, 0x06, "Crc6G704"},
    {"CRC-6/GSM", 6, 0x2F, 0x00, 0x3F, false, false, 0x13, ""},
    {"CRC-7/MMC", 7, 0x09, 0x00, 0x00, false, false, 0x75, "Crc7Mmc"},
    {"CRC-7/ROHC", 7, 0x4F, 0x7F, 0x00, true, true, 0x53, ""},
    {"CRC-8/MAXIM-DOW", 8, 0x31, 0x00, 0x00, true, true, 0xA1, "Crc8MaximDow"},
    {"CRC-8/SMBUS", 8, 0x07, 0x00, 0x00, false, false, 0xF4, "Crc8Smbus"},
    {"CRC-8/TECH-3250", 8, 0x1D, 0xFF, 0x00, true, true, 0x97, "Crc8Tech3250"},
    {"CRC-8/WCDMA", 8, 0x9B, 0x00, 0x00, true, true, 0x25, "Crc8Wcdma"},
    {"CRC-10/ATM", 10, 0x233, 0x000, 0x000, false, false, 0x199, "Crc10Atm"},
    {"CRC-10/CDMA2000", 10, 0x3D9, 0x3FF, 0x000, false, false, 0x233, "Crc10Cdma2000"},
    {"CRC-11/FLEXRAY", 11, 0x385, 0x01A, 0x000, false, false, 0x5A3, "Crc11Flexray"},
    {"CRC-12/CDMA2000", 12, 0xF13, 0xFFF, 0x000, false, false, 0xD4D, "Crc12Cdma2000"},
    {"CRC-12/DECT", 12, 0x80F, 0x000, 0x000, false, false, 0xF5B, "Crc12Dect"},
    {"CRC-12/UMTS", 12, 0x80F, 0x000, 0x000, false, true, 0xDAF, "Crc12Umts"},
    {"CRC-13/BBC", 13, 0x1CF5, 0x0000, 0x0000, false, false, 0x04FA, "Crc13Bbc"},
    {"CRC-15/CAN", 15, 0x4599, 0x0000, 0x0000, false, false, 0x059E, "Crc15Can"},
    {"CRC-15/MPT1327", 15, 0x6815, 0x0000, 0x0001, false, false, 0x2566, "Crc15Mpt1327"},
    {"CRC-16/ARC", 16, 0x8005, 0x0000, 0x0000, true, true, 0xBB3D, "Crc16Arc"},
    {"CRC-16/CDMA2000", 16, 0xC867, 0xFFFF, 0x0000, false, false, 0x4C06, "Crc16Cdma2000"},
    {"CRC-16/CMS", 16, 0x8005, 0xFFFF, 0x0000, false, false, 0xAEE7, "Crc16Cms"},
    {"CRC-16/DECT-R", 16, 0x0589, 0x0000, 0x0001, false, false, 0x007E, "Crc16DectR"},
    {"CRC-16/DECT-X", 16, 0x0589, 0x0000, 0x0000, false, false, 0x007F, "Crc16DectX"},
    {"CRC-16/DNP", 16, 0x3D65, 0x0000, 0xFFFF, true, true, 0xEA82, "Crc16Dnp"},
    {"CRC-16/GENIBUS", 16, 0x1021, 0xFFFF, 0xFFFF, false, false, 0xD64E, "Crc16Genibus"},
    {"CRC-16/IBM-3740", 16, 0x1021, 0xFFFF, 0x0000, false, false, 0x29B1, "Crc16Ibm3740"},
    {"CRC-16/IBM-SDLC", 16, 0x1021, 0xFFFF, 0xFFFF, true, true, 0x906E, "Crc16IbmSdlc"},
    {"CRC-16/KERMIT", 16, 0x1021, 0x0000, 0x0000, true, true, 0x2189, "Crc16Kermit"},
    {"CRC-16/MAXIM-DOW", 16, 0x8005, 0x0000, 0xFFFF, true, true, 0x44C2, "Crc16MaximDow"},
    {"CRC-16/MODBUS", 16, 0x8005, 0xFFFF, 0x0000, true, true, 0x4B37, "Crc16Modbus"},
    {"CRC-16/RIELLO", 16, 0x1021, 0xB2AA, 0x0000, true, true, 0x63D0, ""},
    {"CRC-16/T10-DIF", 16, 0x8BB7, 0x0000, 0x0000, false, false, 0xD0DB, "Crc16T10Dif"},
    {"CRC-16/TMS37157", 16, 0x1021, 0x89EC, 0x0000, true, true, 0x26B1, ""},
    {"CRC-16/UMTS", 16, 0x8005, 0x0000, 0x0000, false, false, 0xFEE8, "Crc16Umts"},
    {"CRC-16/USB", 16, 0x8005, 0xFFFF, 0xFFFF, true, true, 0xB4C8, "Crc16Usb"},
    {"CRC-16/XMODEM", 16, 0x1021, 0x0000, 0x0000, false, false, 0x31C3, "Crc16Xmodem"},
    {"CRC-17/CAN-FD", 17, 0x1685B, 0x00000, 0x00000, false, false, 0x04F03, "Crc17CanFd"},
    {"CRC-21/CAN-FD", 21, 0x102899, 0x000000, 0x000000, false, false, 0x0ED841, "Crc21CanFd"},
    {"CRC-24/FLEXRAY-A", 24, 0x5D6DCB, 0xFEDCBA, 0x000000, false, false, 0x7979BD, "Crc24FlexrayA"},
    {"CRC-24/FLEXRAY-B", 24, 0x5D6DCB, 0xABCDEF, 0x000000, false, false, 0x1F23B8, "Crc24FlexrayB"},
    {"CRC-24/OPENPGP", 24, 0x864CFB, 0xB704CE, 0x000000, false, false, 0x21CF02, "Crc24OpenPgp"},
    {"CRC-30/CDMA", 30, 0x2030B9C7, 0x3FFFFFFF, 0x3FFFFFFF, false, false, 0x04C34ABF, "Crc30Cdma"},
    {"CRC-32/AIXM", 32, 0x814141AB, 0x00000000, 0x00000000, false, false, 0x3010BF7F, "Crc32Aixm"},
    {"CRC-32/BZIP2", 32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false, 0xFC891918,
     "Crc32Bzip2"},
    {"CRC-32/CKSUM", 32, 0x04C11DB7, 0x00000000, 0xFFFFFFFF, false, false, 0x765E7680,
     "Crc32Cksum"},
    {"CRC-32/ISCSI", 32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true, 0xE3069283, "Crc32Iscsi"},
    {"CRC-32/ISO-HDLC", 32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true, 0xCBF43926,
     "Crc32IsoHdlc"},
    {"CRC-32/MPEG-2", 32, 0x04C11DB7, 0xFFFFFFFF, 0x00000000, false, false, 0x0376E6E7,
     "Crc32Mpeg2"},
    {"CRC-40/GSM", 40, 0x0004820009, 0x0, 0xFFFFFFFFFF, false, false, 0xD4164FC646, "Crc40Gsm"},
    {"CRC-64/ECMA-182", 64, 0x42F0E1EBA9EA3693, 0x0, 0x0, false, false, 0x6C40DF5F0B497347,
     "Crc64Ecma182"},
    {"CRC-64/XZ", 64, 0x42F0E1EBA9EA3693, ~quint64(0), ~quint64(0), true, true, 0x995DC9BBDF1939FA,
     ""},
};

// The row of a catalogue name. A name the table lacks is a mistake in the test: it ends the
// run, naming it.
inline const CrcCheck &crcCheck(const char *name)
{
    // Iterating by reference matters: the returned row is then the table's own element, valid for
    // the whole run, not a loop copy that dies on return.
    for (const CrcCheck &row : kCrcChecks) {
        // Compares the text, case included, as equal literals need not share an address. The name
        // must not be null.
        if (std::strcmp(row.name, name) == 0)
            return row;
    }
    // qFatal does not return, so no return value is needed after it.
    qFatal("no CRC check row named %s", name);
}

// The check value as it travels when appended to the data: (width + 7) / 8 bytes, least
// significant first.
inline QByteArray crcCheckBytesLe(const char *name)
{
    const CrcCheck &row = crcCheck(name);
    QByteArray bytes;
    // Rounds up to whole bytes: width 15 gives 22 / 8 = 2 and width 64 gives 8, which keeps the
    // largest shift at 56. The count follows the width, not the value, so high zero bytes stay:
    // 0x007E of CRC-16/DECT-R becomes 7E 00, and 0x04F03 of CRC-17/CAN-FD becomes 03 4F 00.
    for (int i = 0; i < (row.width + 7) / 8; ++i)
        bytes.append(char((row.check >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace testsupport
