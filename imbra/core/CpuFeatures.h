#ifndef IMBRA_CORE_CPUFEATURES_H
#define IMBRA_CORE_CPUFEATURES_H

// Processor identification: which instruction-set extensions the processor
// reports and which of them actually execute here.

#include <cstdint>

namespace Imbra {

enum ProcessorFeature : std::uint32_t {
    FeatureMmx = 1,
    FeatureSse = 2,
    FeatureSse2 = 4,
    Feature3DNow = 8,
    FeatureSse3 = 16
};

struct ProcessorInfo {
    char vendor[13];
    char name[30];
    std::uint32_t family;
    std::uint32_t model;
    std::uint32_t revision;
    std::uint32_t processorFeatures;
    std::uint32_t usableFeatures;  // features whose instructions executed
};

// Where identification gets its answers from: the processor itself, or a
// stand-in that tests set.
class ProcessorProbe {
public:
    virtual ~ProcessorProbe() = default;
    virtual bool hasCpuid() = 0;
    // EAX, EBX, ECX, EDX of the CPUID leaf.
    virtual void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) = 0;
    virtual bool isInstructionSetUsable(std::uint32_t feature) = 0;
};

// Makes the probe the one identification asks (null: the processor again);
// answers the previous one. The probe is not owned.
ProcessorProbe* setProcessorProbe(ProcessorProbe* probe);

// The processor feature mask; 0 without CPUID (the info is then left
// untouched). With a null info only the mask is computed.
std::uint32_t identifyProcessor(ProcessorInfo* info);

// Executes CPUID leaf 0; false when the processor has no such instruction.
bool hasCpuid();

// Executes one instruction of the feature and answers whether it completed
// without fault: MMX PXOR and EMMS, SSE XORPS, SSE2 XORPD, SSE3 HADDPS.
// False for 3DNow!, 32 and 64 without executing anything; true for other bits.
bool isInstructionSetUsable(std::uint32_t feature);

// Writes the processor's name for the vendor, family and model (or
// "Unknown") into destination, at most size bytes with the terminator.
void processorName(std::uint32_t family, std::uint32_t model, const char* vendor,
                   char* destination, int size);

} // namespace Imbra

#endif
