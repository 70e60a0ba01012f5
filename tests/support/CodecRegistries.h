// What tests do with the two codec registries: register their codecs with
// the session, as the engine does at start-up, and unload them once after
// the last test of the program. Codecs belong to their registry and are
// deleted only by unloading, as the engine does at shut-down; a program that
// creates the registries' codecs includes this header, so that they are not
// reported as leaks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/IMBRASession.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchSessionTest.h"

namespace lumora_test {

// Registers every codec of the library registry with the session, in registry order.
inline void registerLibraryCodecs()
{
    for (int i = 0; i < Imbra::ImbraFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::ImbraFormatCodecLibrary::loadFormatCodec(i))
            Imbra::theSession()->addCodec(codec);
}

// The library's codecs and then the built-in ones, as the engine registers them.
inline void registerAllCodecs()
{
    registerLibraryCodecs();
    for (int i = 0; i < Imbra::InternalFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::InternalFormatCodecLibrary::loadFormatCodec(i))
            Imbra::theSession()->addCodec(codec);
}

// A scratch session with every codec registered, as the engine has them.
class RegisteredCodecSessionTest : public ScratchSessionTest {
protected:
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        registerAllCodecs();
    }
    // The codec that format detection picks for the file; null for none.
    static const Imbra::ImageFormatCodec* detected(const std::string& file)
    {
        const Imbra::ImageFormatCodec* codec = nullptr;
        Imbra::FileReadDescriptor::isDecodableFile(fileSpec(file), codec);
        return codec;
    }
};

class CodecRegistryCleanup : public ::testing::Environment {
public:
    void TearDown() override
    {
        Imbra::ImbraFormatCodecLibrary::unloadFormatCodec(-1);
        Imbra::InternalFormatCodecLibrary::unloadFormatCodec(-1);
    }
};

inline ::testing::Environment* const codecRegistryCleanup =
    ::testing::AddGlobalTestEnvironment(new CodecRegistryCleanup);

} // namespace lumora_test
