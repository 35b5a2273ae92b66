// The file stream's read errors: an I/O error or a read short of the size the file
// had (or was given) throws with the one log line, a read past that size stops at
// the end as before, and the fault seam fails the Nth open or read.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "KpByteStream.h"
#include "KpIoFaults.h"

namespace {

class FileStream : public ::testing::Test {
protected:
    void SetUp() override {
        m_Path = ::testing::TempDir() + "kp_stream_" + std::to_string(std::random_device{}()) + ".bin";
        Write(1000);
    }
    void TearDown() override {
        KpIoFaults::Disarm();
        std::remove(m_Path.c_str());
    }
    // The file holds n bytes, byte k being k & 0xFF.
    void Write(size_t n) {
        std::vector<uint8_t> bytes(n);
        for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<uint8_t>(k);
        std::FILE* f = std::fopen(m_Path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        if (n) std::fwrite(bytes.data(), 1, n, f);
        std::fclose(f);
    }
    CKpString Path() const { return CKpString(std::wstring(m_Path.begin(), m_Path.end()).c_str()); }
    // The text of the read error a call throws, or "" when it throws none.
    template <class F>
    static std::string ReadError(F f) {
        try {
            f();
        } catch (const CKpReadError& e) {
            EXPECT_EQ(CKpReadError::kReadFailed, e.GetResult());
            return e.what();
        }
        return std::string();
    }

    std::string m_Path;
};

TEST_F(FileStream, ReadPastTheSizeStopsAtTheEndWithoutAnError) {
    CKpFileByteStream s(Path());
    uint8_t buffer[64];
    EXPECT_EQ(40u, s.ReadAt(960, buffer, sizeof buffer));
    EXPECT_EQ(960 & 0xFF, buffer[0]);
    EXPECT_TRUE(s.Fail());
    s.ClearError();
    EXPECT_TRUE(s.Seek(990));
    EXPECT_EQ(10u, s.Read(buffer, sizeof buffer));
    std::vector<uint8_t> all;
    s.ReadAvailable(900, 500, all);
    EXPECT_EQ(100u, all.size());
}

TEST_F(FileStream, FileCutSinceItsSizeWasTakenFailsTheReadsPastItsNewEnd) {
    // Reopened with the size a parse saw, as the readers do for a query.
    Write(500);
    CKpFileByteStream s(Path(), 1000);
    EXPECT_EQ(1000u, s.Size());
    uint8_t buffer[64];
    EXPECT_EQ(64u, s.ReadAt(100, buffer, sizeof buffer));  // still there
    EXPECT_EQ("Unable to read 64 bytes at offset 480 of " + m_Path +
                  ": the file holds 500 bytes, 1000 when it was opened",
              ReadError([&] { s.ReadAt(480, buffer, sizeof buffer); }));
    EXPECT_NE("", ReadError([&] {
                  s.Seek(600);
                  s.Read(buffer, sizeof buffer);
              }));
    std::vector<uint8_t> kept = {1, 2, 3};
    EXPECT_NE("", ReadError([&] { s.ReadAvailable(400, 200, kept); }));
    EXPECT_TRUE(kept.empty());  // nothing half read is handed out
}

TEST_F(FileStream, FileGoneSinceItWasParsedFailsTheRead) {
    std::remove(m_Path.c_str());
    CKpFileByteStream gone(Path(), 1000);
    uint8_t buffer[8];
    EXPECT_NE(std::string::npos, ReadError([&] { gone.ReadExact(0, buffer, sizeof buffer); }).find("of " + m_Path + ": "));
    // A file that is not there when first opened is no clip, not a read error.
    CKpFileByteStream never(Path());
    EXPECT_FALSE(never.IsOpen());
    EXPECT_EQ("", ReadError([&] { EXPECT_FALSE(never.ReadExact(0, buffer, sizeof buffer)); }));
}

TEST_F(FileStream, SeamCountsOpensAndReadsAndFailsTheNth) {
    uint8_t buffer[100];
    KpIoFaults::Arm(KpIoFaults::Fault::kNone, 0);
    {
        CKpFileByteStream s(Path());
        s.ReadAt(0, buffer, 10);
        s.Seek(10);
        s.Read(buffer, 10);
        s.ReadAt(995, buffer, 10);
    }
    EXPECT_EQ(1u, KpIoFaults::Opens());
    EXPECT_EQ(3u, KpIoFaults::Reads());

    // Two reads of 100 bytes, at 0 and at 200: the log line of the one that failed.
    struct Case {
        KpIoFaults::Fault fault;
        uint64_t nth;
        uint64_t failedAt;
        const char* reason;
    };
    const Case cases[] = {
        {KpIoFaults::Fault::kOpen, 1, 0, "Input/output error"},
        {KpIoFaults::Fault::kRead, 2, 200, "Input/output error"},
        {KpIoFaults::Fault::kShortRead, 1, 0, "the read stopped after 50 bytes"},
        {KpIoFaults::Fault::kShortRead, 2, 200, "the read stopped after 50 bytes"},
    };
    for (const Case& c : cases) {
        KpIoFaults::Arm(c.fault, c.nth);
        CKpFileByteStream s(Path());
        std::string error = ReadError([&] { s.ReadAt(0, buffer, 100); });
        if (error.empty()) error = ReadError([&] { s.ReadAt(200, buffer, 100); });
        EXPECT_EQ("Unable to read 100 bytes at offset " + std::to_string(c.failedAt) + " of " + m_Path + ": " + c.reason,
                  error);
        EXPECT_TRUE(KpIoFaults::Fired());
        // The fault is given once: the same read succeeds after it (on a stream of
        // its own after a failed open).
        CKpFileByteStream again(Path());
        CKpFileByteStream& next = c.fault == KpIoFaults::Fault::kOpen ? again : s;
        EXPECT_EQ(100u, next.ReadAt(200, buffer, 100)) << error;
        EXPECT_EQ(200, buffer[0]);
    }
    // A read at the end has no bytes to withhold: nothing is made short.
    KpIoFaults::Arm(KpIoFaults::Fault::kShortRead, 1);
    CKpFileByteStream s(Path());
    EXPECT_EQ(0u, s.ReadAt(1000, buffer, 10));
    EXPECT_FALSE(KpIoFaults::Fired());
}

}  // namespace
