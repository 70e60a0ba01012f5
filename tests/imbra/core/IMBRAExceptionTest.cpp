/*
 * Checks that library exceptions, which are thrown as pointers to heap objects, arrive with their
 * message and code, and that copies stand on their own. The language does not free an object
 * thrown by pointer, so the handlers here hand it to an ExceptionGuard first.
 */
#include "imbra/core/IMBRAException.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Imbra;

TEST(IMBRAExceptionTest, ThrownPointerCarriesMessageAndCode)
{
    try {
        throw new SystemException(AsciiStringBuffer("Invalid Page Volume"), 2);
    } catch (IMBRAException* caught) {
        ExceptionGuard guard(caught);
        const StringBuffer& message = caught->message();
        EXPECT_EQ(message.characterType(), StringBuffer::AnsiText);
        // The length includes the terminator: 19 characters plus one.
        EXPECT_EQ(message.length(), 20);
        EXPECT_STREQ(reinterpret_cast<const char*>(message.data()), "Invalid Page Volume");
        // The code is read through the derived class, so the base pointer has to be cast back
        // first.
        auto* system = dynamic_cast<SystemException*>(caught);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->code(), 2);
    }
}

TEST(IMBRAExceptionTest, CopiesOwnTheirMessage)
{
    auto* original = new FormatCodecException(AsciiStringBuffer("corrupt"), FormatCodecException::CorruptFile);
    FormatCodecException copy(*original);
    // Separate buffers are what let the copy's message outlive the original, which is deleted
    // next.
    EXPECT_NE(copy.message().data(), original->message().data());
    // Deleting through the base pointer frees the whole object (ASan checks it).
    IMBRAException* base = original;
    delete base;
    EXPECT_STREQ(reinterpret_cast<const char*>(copy.message().data()), "corrupt");
    EXPECT_EQ(copy.code(), 8);

    IMBRAException plain(AsciiStringBuffer("Bad File name. Cannot open file."));
    IMBRAException plainCopy(plain);
    EXPECT_TRUE(plainCopy.message() == plain.message());
    EXPECT_TRUE(IMBRAException().message().isEmpty());
}

TEST(IMBRAExceptionTest, EveryClassIsCaughtAsTheBase)
{
    auto throwAndCode = [](IMBRAException* e) {
        try {
            throw e;
        } catch (IMBRAException* caught) {
            // The comparison is evaluated before the guard goes out of scope, so the pointer is
            // still valid there.
            ExceptionGuard guard(caught);
            return caught == e;
        }
    };
    AsciiStringBuffer m("m");
    EXPECT_TRUE(throwAndCode(new IMBRASettingsException(m, 0)));
    EXPECT_TRUE(throwAndCode(new FileIOException(m, 9)));
    EXPECT_TRUE(throwAndCode(new TemporaryFilePagingSystemException(m, 1)));
    EXPECT_TRUE(throwAndCode(new FileDescriptorException(m, FileDescriptorException::NoCodec)));
    EXPECT_TRUE(throwAndCode(new ImageConstructionException(m, 0)));
    EXPECT_TRUE(throwAndCode(new ImageException(m, 0)));
    EXPECT_TRUE(throwAndCode(new ImageContextException(m, 0)));
    EXPECT_TRUE(throwAndCode(new ImageFilterException(m, 1)));
    EXPECT_TRUE(throwAndCode(new RgbPaletteModelException(m, 0)));
}

} // namespace
