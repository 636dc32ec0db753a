// The firmware file: loading at CR LF, the strict check of its form, and the section helpers.
#include <gtest/gtest.h>

#include "device/FlashData.h"
#include "tests/device/DeviceTestBase.h"

// Tests how firmware files are loaded and checked. cFlashData reads a file into lines split only
// at CR LF, drops empty lines and keeps lines of spaces, and modFlashFunc judges the loaded lines
// or reports what follows the end line "q". The fixture writes each text to a real file,
// flash.txt, so every case goes through the actual loader. The last test drives the section
// helpers; FindNextAddressLine works only on the shared globals gFlashData, gFlashLineCount and
// gFlashLineIndex, so these are set before each call and gFlashData is reset at the end.
class FlashTest : public DeviceTest {
protected:
    std::string File(const std::string& text) { return folder.write("flash.txt", text); }
};

TEST_F(FlashTest, LoadKeepsNonEmptyLinesSplitAtCrLf) {
    cFlashData data;
    EXPECT_FALSE(data.LoadDataToMemory(""));
    EXPECT_EQ(data.GetError(), cFlashData::kNoFileName);
    EXPECT_FALSE(data.LoadDataToMemory(folder.fileStr("missing.txt")));
    EXPECT_EQ(data.GetError(), cFlashData::kFileMissing);
    EXPECT_FALSE(data.LoadDataToMemory(File("")));
    EXPECT_EQ(data.GetError(), cFlashData::kEmptyFile);
    EXPECT_FALSE(data.LoadDataToMemory(File("\r\n\r\n")));
    EXPECT_EQ(data.GetError(), cFlashData::kNoLine);

    // The empty second line is dropped and the three-space line is kept, so six lines remain and
    // the blank one is at index 2.
    ASSERT_TRUE(data.LoadDataToMemory(File("@E000\r\n\r\n01 02\r\n   \r\n@F000\r\n03 04\r\nq\r\n")));
    EXPECT_EQ(data.CountLines(), 6);
    EXPECT_EQ(data.GetLineByIndex(0), "@E000");
    EXPECT_EQ(data.GetLineByIndex(2), "   ");
    // An index outside 0 to CountLines()-1 returns "" and leaves kIndexOutside as the error.
    EXPECT_EQ(data.GetLineByIndex(-1), "");
    EXPECT_EQ(data.GetLineByIndex(6), "");
    EXPECT_EQ(data.GetError(), cFlashData::kIndexOutside);
    EXPECT_TRUE(modFlashFunc::IsFirmwareFileValid(data));

    ASSERT_TRUE(data.LoadDataToMemory(File("@1100\nAB CD\nq\n")));
    EXPECT_EQ(data.CountLines(), 1);  // LF alone does not split
    EXPECT_FALSE(modFlashFunc::IsFirmwareFileValid(data));
    // Once unloaded, no lines are left, so even index 0 is outside and the check fails.
    data.UnloadDataFromMemory();
    EXPECT_EQ(data.CountLines(), 0);
    EXPECT_EQ(data.GetLineByIndex(0), "");
    EXPECT_FALSE(modFlashFunc::IsFirmwareFileValid(data));
}

TEST_F(FlashTest, OnlyWellFormedFilesAreValid) {
    std::string big;
    // big.substr(3) drops one leading "FF " and so one byte (65535). The last size case swaps the
    // final 49-character line (16 pairs, 15 spaces, CR LF) for 14 pairs: 65536 - 16 + 14 = 65534.
    for (int line = 0; line < 4096; ++line) big += "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n";  // 65536 bytes
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    } cases[] = {
        {"sections", "@E000\r\n31 40 00 0A \r\n   \r\n@FFFE\r\n00 E0\r\nq\r\n", true},
        // The flashing strips spaces only: a tab would go to the device.
        {"tab-only line", "@E000\r\n31 40\r\n\t\r\nq\r\n", false},
        {"tab between pairs", "@E000\r\n31\t40\r\nq\r\n", false},
        {"tab after address", "@E000\t\r\n31 40\r\nq\r\n", false},
        {"blank lines after q", "@E000\r\n31 40\r\nq\r\n  \r\n", true},
        {"address with blanks", "@ E000 \r\n31 40\r\nq\r\n", true},
        {"truncated: no q", "@E000\r\n31 40 00\r\n", false},
        // The flashing ends at the first "q": what follows is not looked at.
        {"text after q", "@E000\r\n31 40\r\nq\r\n01 02\r\n", true},
        {"a section after q", "@E000\r\n31 40\r\nq\r\n@F100\r\n01 02\r\nq\r\n", true},
        {"q with more", "@E000\r\n31 40\r\nquit\r\n", false},
        {"data first", "31 40\r\n@E000\r\n31 40\r\nq\r\n", false},
        {"letters-only data", "@E000\r\nAB CD\r\nq\r\n", true},
        {"odd digits in data", "@E000\r\n31 4\r\nq\r\n", false},
        {"glued pairs", "@E000\r\n3140\r\nq\r\n", false},
        {"non-hex data", "@E000\r\n31 4G\r\nq\r\n", false},
        {"address not whole bytes", "@E00\r\n31 40\r\nq\r\n", false},
        {"address not hex", "@E0X0\r\n31 40\r\nq\r\n", false},
        {"empty section", "@E000\r\n@F000\r\n31 40\r\nq\r\n", false},
        {"comment line", "@E000\r\n31 40\r\n# note\r\nq\r\n", false},
        {"65536 bytes", "@4000\r\n" + big + "q\r\n", false},
        {"65535 bytes", "@4000\r\n" + big.substr(3) + "q\r\n", true},
        {"65534 bytes", "@4000\r\n" + big.substr(0, big.size() - 49) + "FF FF FF FF FF FF FF FF FF FF FF FF FF FF\r\nq\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cFlashData data;
        ASSERT_TRUE(data.LoadDataToMemory(File(c.text)));
        // The problem text is printed only when the verdict differs, to show why the file was
        // judged as it was.
        EXPECT_EQ(modFlashFunc::IsFirmwareFileValid(data), c.valid) << modFlashFunc::FirmwareFileProblem(data);
    }
}

TEST_F(FlashTest, WhatFollowsTheEndLineIsNamedForTheLog) {
    struct Case {
        const char* what;
        std::string text;
        std::string after;
    } cases[] = {
        {"nothing", "@E000\r\n31 40\r\nq\r\n", ""},
        {"blank lines", "@E000\r\n31 40\r\nq\r\n  \r\n", ""},
        {"one data line", "@E000\r\n31 40\r\nq\r\n01 02\r\n", "1 line after the end line \"q\" (from line 4 of the loaded lines)"},
        {"a section", "@E000\r\n31 40\r\nq\r\n@F100\r\n01 02\r\nq\r\n",
         "3 lines after the end line \"q\" (from line 4 of the loaded lines)"},
        {"no end line", "@E000\r\n31 40\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cFlashData data;
        ASSERT_TRUE(data.LoadDataToMemory(File(c.text)));
        EXPECT_EQ(modFlashFunc::FirmwareFileAfterEnd(data), c.after);
    }
}

TEST_F(FlashTest, SectionHelpers) {
    // The count is half the digit count in four hex digits. 140000 characters give 70000 =
    // 0x11170, and only 1170 is kept.
    EXPECT_EQ(modFunc::GetHexByteCount("ABCDEF"), "0003");
    EXPECT_EQ(modFunc::GetHexByteCount(std::string(140000, 'A')), "1170");
    EXPECT_EQ(modFunc::GetHexByteCount("ABC"), "0002");  // 1.5 goes to the even neighbour
    // The bytes are added: 0x01 + 0x02 + 0xFF = 0x102. 65536 bytes of 0xFF sum to 0xFF0000, and
    // twice that is 0x1FE0000, cut to 24 bits.
    EXPECT_EQ(modFunc::GetHexSum6("0102FF"), "000102");
    std::string ff;
    for (int i = 0; i < 65536; ++i) ff += "FF";
    EXPECT_EQ(modFunc::GetHexSum6(ff), "FF0000");
    EXPECT_EQ(modFunc::GetHexSum6(ff + ff), "FE0000");  // only the low 24 bits
    // The trailing lone digit counts as one byte 0x0F: 0x01 + 0x0F = 0x10.
    EXPECT_EQ(modFunc::GetHexSum6("01F"), "000010");

    // Loaded lines: 0 @E000, 1 "31 40", 2 @F000, 3 "03", 4 q. From index 1 the search lands on 2.
    // From 3 it finds no later "@" line before q and stays put.
    gFlashData = std::make_shared<cFlashData>();
    ASSERT_TRUE(gFlashData->LoadDataToMemory(File("@E000\r\n31 40\r\n@F000\r\n03\r\nq\r\n")));
    gFlashLineCount = gFlashData->CountLines();
    gFlashLineIndex = 1;
    modFunc::FindNextAddressLine();
    EXPECT_EQ(gFlashLineIndex, 2);
    modFunc::FindNextAddressLine();  // already on an address line
    EXPECT_EQ(gFlashLineIndex, 2);
    gFlashLineIndex = 3;
    modFunc::FindNextAddressLine();  // none left
    EXPECT_EQ(gFlashLineIndex, 3);
    // With the count at 2, index 2 is out of reach, so the search from 1 finds nothing and leaves
    // the index at 1.
    gFlashLineCount = 2;
    gFlashLineIndex = 1;
    modFunc::FindNextAddressLine();  // bounded by the line count
    EXPECT_EQ(gFlashLineIndex, 1);
    gFlashData.reset();
}
