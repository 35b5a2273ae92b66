// Where a reader's bytes come from: a file path or bytes in memory, each opening a
// fresh stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "KpByteStream.h"

namespace {

std::vector<uint8_t> ReadAll(CKpByteStream& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    if (!bytes.empty()) {
        EXPECT_TRUE(stream.ReadExact(0, bytes.data(), bytes.size()));
    }
    return bytes;
}

}  // namespace

TEST(KpByteSource, MemoryKeepsItsBytesForEveryOpeningAndCopy) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    CKpByteSource copy = CKpByteSource::File(L"");
    std::unique_ptr<CKpByteStream> first;
    {
        const CKpByteSource source = CKpByteSource::Memory(bytes);
        EXPECT_FALSE(source.IsFile());
        EXPECT_TRUE(source.GetPath().IsEmpty());
        first = source.Open();
        copy = source;
    }
    // Each opening starts at the beginning, whatever another one read.
    ASSERT_TRUE(first);
    uint8_t b = 0;
    first->Read(&b, 1);
    std::unique_ptr<CKpByteStream> second = copy.Open();
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    second->Read(&b, 1);
    EXPECT_EQ(1, b);
    // The source that made them is gone: the bytes live on with the streams.
    EXPECT_EQ(bytes, ReadAll(*first));
    EXPECT_EQ(bytes, ReadAll(*second));
}

TEST(KpByteSource, BorrowedReadsTheCallersBytes) {
    const uint8_t bytes[] = {9, 8, 7};
    const std::unique_ptr<CKpByteStream> stream = CKpByteSource::Borrowed(bytes, sizeof bytes).Open();
    ASSERT_TRUE(stream);
    EXPECT_EQ(std::vector<uint8_t>({9, 8, 7}), ReadAll(*stream));
    uint8_t past[2];
    EXPECT_FALSE(stream->ReadExact(2, past, 2)) << "no read past the bytes";
}

TEST(KpByteSource, FileOpensNothingWithoutAPathAndAnEmptyFailingStreamWithoutAFile) {
    EXPECT_EQ(nullptr, CKpByteSource::File(L"").Open());
    const CKpByteSource missing = CKpByteSource::File(L"/nonexistent/dir/clip.mp4");
    EXPECT_TRUE(missing.IsFile());
    EXPECT_EQ(std::wstring(L"/nonexistent/dir/clip.mp4"), missing.GetPath().Str());
    const std::unique_ptr<CKpByteStream> stream = missing.Open();
    ASSERT_TRUE(stream);
    EXPECT_EQ(0u, stream->Size());
    uint8_t b = 0;
    EXPECT_FALSE(stream->ReadExact(0, &b, 1));
}
