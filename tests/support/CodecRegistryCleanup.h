// Codecs belong to their registry and are deleted only by unloading, as the
// engine does at shut-down. A test program that creates the registries'
// codecs includes this header, so that they are unloaded once after its last
// test instead of being reported as leaks.
#pragma once

#include <gtest/gtest.h>

#include "imbra/codec/FormatCodecLibrary.h"

namespace lumora_test {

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
