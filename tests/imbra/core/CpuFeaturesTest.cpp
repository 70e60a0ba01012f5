/*
 * Checks processor detection against scripted CPUID answers, so the outcome does not depend on the
 * test machine. The fixture installs a fake probe before a test and withdraws it afterwards. A
 * test fills in the fake's registers and its set of faulting instruction sets, calls
 * identifyProcessor, and compares two masks: the returned one, which follows what the processor
 * reports, and usableFeatures, which also needs the instructions to run. The last two tests work
 * without the fake: one checks the name table, the other runs the real probes.
 */
#include "imbra/core/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace Imbra;

// A processor described by its CPUID answers, with a set of features whose
// instructions fault.
class FakeProcessor : public ProcessorProbe {
public:
    bool cpuidPresent = true;
    char vendor[13] = "GenuineIntel";
    std::uint32_t signature = 0;
    std::uint32_t edx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t maxExtendedLeaf = 0x80000001u;
    std::uint32_t extendedEdx = 0;
    std::set<std::uint32_t> faulting;
    std::set<std::uint32_t> probed;

    bool hasCpuid() override { return cpuidPresent; }
    void cpuid(std::uint32_t leaf, std::uint32_t r[4]) override
    {
        // Leaves without a script answer zeros, so a test sets only the registers it cares about.
        r[0] = r[1] = r[2] = r[3] = 0;
        // Leaf 0 spells the vendor in the register order EBX, EDX, ECX, while r holds EAX, EBX,
        // ECX, EDX. "GenuineIntel" therefore goes out as "Genu" in r[1], "ineI" in r[3] and "ntel"
        // in r[2].
        if (leaf == 0) {
            std::memcpy(&r[1], vendor, 4);
            std::memcpy(&r[3], vendor + 4, 4);
            std::memcpy(&r[2], vendor + 8, 4);
        } else if (leaf == 1) {
            r[0] = signature;
            r[2] = ecx;
            r[3] = edx;
        } else if (leaf == 0x80000000u) {
            r[0] = maxExtendedLeaf;
        } else if (leaf == 0x80000001u) {
            r[3] = extendedEdx;
        }
    }
    bool isInstructionSetUsable(std::uint32_t feature) override
    {
        // Recorded before the answer is worked out, so a test can also tell that a feature was not
        // tried at all.
        probed.insert(feature);
        if (feature == Feature3DNow)
            return false;
        return faulting.count(feature) == 0;
    }
};

// Bit positions in EDX of CPUID leaf 1.
constexpr std::uint32_t kMmx = 1u << 23, kFxsr = 1u << 24, kSse = 1u << 25, kSse2 = 1u << 26;

class CpuFeaturesTest : public ::testing::Test {
protected:
    void SetUp() override { setProcessorProbe(&cpu); }
    // The probe is a member of the fixture, so the pointer has to be withdrawn before the fixture
    // is destroyed; otherwise detection would go on calling a dead object.
    void TearDown() override { setProcessorProbe(nullptr); }
    FakeProcessor cpu;
};

TEST_F(CpuFeaturesTest, FeaturesTheSystemDoesNotEnableAreNotUsable)
{
    cpu.edx = kMmx | kSse | kSse2 | kFxsr;
    // Both SSE sets are reported but fault: the returned mask keeps them, and only usableFeatures
    // shrinks to MMX.
    cpu.faulting = {FeatureSse, FeatureSse2};
    ProcessorInfo info;
    EXPECT_EQ(identifyProcessor(&info), std::uint32_t(FeatureMmx | FeatureSse | FeatureSse2));
    EXPECT_EQ(info.processorFeatures, std::uint32_t(FeatureMmx | FeatureSse | FeatureSse2));
    EXPECT_EQ(info.usableFeatures, std::uint32_t(FeatureMmx));
    EXPECT_EQ(cpu.probed.count(FeatureSse3), 0u);  // SSE3 is only tried after a working SSE2
}

TEST_F(CpuFeaturesTest, Sse3NeedsSse2AndFxsr)
{
    cpu.edx = kMmx | kSse | kSse2;
    // Bit 0 of ECX in leaf 1 reports SSE3.
    cpu.ecx = 1;
    EXPECT_EQ(identifyProcessor(nullptr) & FeatureSse3, 0u);  // no FXSR
    cpu.edx |= kFxsr;
    ProcessorInfo info;
    EXPECT_EQ(identifyProcessor(&info), std::uint32_t(FeatureMmx | FeatureSse | FeatureSse2 | FeatureSse3));
    EXPECT_EQ(info.usableFeatures, info.processorFeatures);
    // A faulting SSE3 also vanishes from the returned mask, unlike the faulting SSE and SSE2 in
    // the test above.
    cpu.faulting = {FeatureSse3};
    EXPECT_EQ(identifyProcessor(nullptr) & FeatureSse3, 0u);  // both masks lose it
}

TEST_F(CpuFeaturesTest, ThreeDNowIsReportedButNeverUsable)
{
    std::strcpy(cpu.vendor, "AuthenticAMD");
    // Bit 31 of EDX in leaf 0x80000001 reports 3DNow.
    cpu.extendedEdx = 1u << 31;
    ProcessorInfo info;
    EXPECT_EQ(identifyProcessor(&info), std::uint32_t(Feature3DNow));
    EXPECT_EQ(info.usableFeatures, 0u);
    // The bit stays set in extendedEdx, so a result of 0 shows that the leaf is not used when the
    // reported maximum lies below it.
    cpu.maxExtendedLeaf = 0x7FFFFFFFu;  // no extended leaves
    EXPECT_EQ(identifyProcessor(nullptr), 0u);
}

TEST_F(CpuFeaturesTest, SignatureFieldsAndName)
{
    // Revision, model and family are the three lowest hex digits: 0x673 is family 6, model 7,
    // revision 3. An extended family of 1 counts sixteen on top of 15, giving 31.
    struct Case {
        std::uint32_t signature;
        std::uint32_t family, model, revision;
        const char* name;
    } cases[] = {
        {0x00000F00, 15, 0, 0, "INTEL Pentium-4"},   // extended family 0
        {0x00100F00, 31, 0, 0, "Unknown"},           // extended family 1
        {0x00000673, 6, 7, 3, "INTEL Pentium-III"},
        {0x00000543, 5, 4, 3, "INTEL Pentium-MMX"},
    };
    for (const Case& c : cases) {
        cpu.signature = c.signature;
        ProcessorInfo info;
        identifyProcessor(&info);
        EXPECT_EQ(info.family, c.family);
        EXPECT_EQ(info.model, c.model);
        EXPECT_EQ(info.revision, c.revision);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.vendor, "GenuineIntel");
    }
}

TEST_F(CpuFeaturesTest, WithoutCpuidTheInfoIsUntouched)
{
    cpu.cpuidPresent = false;
    cpu.edx = kMmx;
    ProcessorInfo info;
    // The pattern makes a write visible: four untouched bytes of 0x5A read back as 0x5A5A5A5A.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(identifyProcessor(&info), 0u);
    EXPECT_EQ(info.family, 0x5A5A5A5Au);
}

TEST(ProcessorNameTest, Table)
{
    // The vendor takes part in the lookup: 6/7 is a Pentium-III for GenuineIntel in the test
    // above, but unknown for a vendor outside the table.
    struct Case {
        const char* vendor;
        std::uint32_t family, model;
        const char* name;
    } cases[] = {
        {"GenuineIntel", 4, 1, "INTEL 486DX"},  {"GenuineIntel", 4, 6, "Unknown"},
        {"GenuineIntel", 6, 10, "INTEL Pentium-III"}, {"GenuineIntel", 15, 1, "Unknown"},
        {"AuthenticAMD", 4, 9, "AMD Am486"},    {"AuthenticAMD", 5, 4, "Unknown"},
        {"AuthenticAMD", 5, 8, "AMD K6-2"},     {"AuthenticAMD", 5, 15, "AMD K6-3"},
        {"AuthenticAMD", 6, 2, "AMD ATHLON"},   {"AuthenticAMD", 15, 2, "Unknown"},
        {"CyrixInstead", 9, 9, "Cyrix"},        {"CentaurHauls", 6, 0, "Centaur"},
        {"SomeoneElse!", 6, 7, "Unknown"},
    };
    for (const Case& c : cases) {
        char name[30];
        processorName(c.family, c.model, c.vendor, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.vendor << " " << c.family << "/" << c.model;
    }
    // Six bytes hold the five letters of "INTEL" and the terminator, so "INTEL 486DX" is cut
    // before the space.
    char small[6];
    processorName(4, 1, "GenuineIntel", small, sizeof small);
    EXPECT_STREQ(small, "INTEL");  // bounded copy
}

TEST(ProcessorProbeTest, RealProcessorAgreesWithItself)
{
    // On this machine the probes execute for real: whatever the processor
    // reports as usable must also be reported as present, and SSE2 is part
    // of every 64-bit x86 processor.
    ProcessorInfo info;
    std::uint32_t features = identifyProcessor(&info);
    // The expression keeps the usable bits that are missing from the reported mask, so 0 means the
    // one is a subset of the other.
    EXPECT_EQ(info.usableFeatures & ~features, 0u);
#if defined(__x86_64__)
    EXPECT_TRUE(hasCpuid());
    EXPECT_NE(info.usableFeatures & FeatureSse2, 0u);
    EXPECT_TRUE(isInstructionSetUsable(FeatureMmx));
    EXPECT_TRUE(isInstructionSetUsable(FeatureSse2));
#endif
    EXPECT_FALSE(isInstructionSetUsable(Feature3DNow));
    EXPECT_FALSE(isInstructionSetUsable(32));
    EXPECT_FALSE(isInstructionSetUsable(64));
    EXPECT_TRUE(isInstructionSetUsable(128));
}

} // namespace
