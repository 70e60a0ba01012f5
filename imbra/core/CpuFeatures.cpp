/*
 * Identifies the processor in two stages: CPUID bits say what it reports, and trial instructions
 * say what really executes here. identifyProcessor asks both questions through activeProbe, which
 * is the hardware unless setProcessorProbe has put another probe there, then derives family, model
 * and name from the signature of leaf 1. A trial instruction runs under a temporary SIGILL handler
 * that jumps back out of the fault. The handler and activeProbe are process-wide, while the jump
 * target belongs to the probing thread.
 */
#include "imbra/core/CpuFeatures.h"

#include <csetjmp>
#include <csignal>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define IMBRA_X86 1
#endif

namespace Imbra {

namespace {

#ifdef IMBRA_X86

// A faulting probe instruction raises SIGILL; the handler jumps back into
// the probe, which then answers false. The handler is installed only for
// the duration of one probe.
thread_local sigjmp_buf* probeJump = nullptr;

// With no probe running on this thread the fault is a real one: the default action is restored and
// the signal raised again, so the process ends as it would have without this handler.
void onIllegalInstruction(int)
{
    if (probeJump)
        siglongjmp(*probeJump, 1);
    std::signal(SIGILL, SIG_DFL);
    std::raise(SIGILL);
}

// Runs the probe with the SIGILL handler in place and puts the previous action back on both ways
// out, completion and fault.
template <class Probe>
bool executesWithoutFault(Probe probe)
{
    struct sigaction handler {};
    struct sigaction previous {};
    handler.sa_handler = onIllegalInstruction;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGILL, &handler, &previous);
    sigjmp_buf jump;
    bool completed = false;
    // A fault makes sigsetjmp return a second time, with 1, which skips the block and leaves
    // completed false. The second argument saves the signal mask: SIGILL is blocked while its
    // handler runs, and jumping out without restoring the mask would leave it blocked for the next
    // probe.
    if (sigsetjmp(jump, 1) == 0) {
        probeJump = &jump;
        probe();
        completed = true;
    }
    // Cleared before the jump buffer goes out of scope, so that a later SIGILL cannot jump into a
    // frame that has returned.
    probeJump = nullptr;
    sigaction(SIGILL, &previous, nullptr);
    return completed;
}

#endif

class HardwareProbe : public ProcessorProbe {
public:
    bool hasCpuid() override { return Imbra::hasCpuid(); }
    void cpuid(std::uint32_t leaf, std::uint32_t registers[4]) override
    {
#ifdef IMBRA_X86
        __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
#else
        registers[0] = registers[1] = registers[2] = registers[3] = 0;
#endif
    }
    bool isInstructionSetUsable(std::uint32_t feature) override
    {
        // The qualified name reaches the free function; unqualified, the call would find this
        // method and recurse without end.
        return Imbra::isInstructionSetUsable(feature);
    }
};

HardwareProbe hardwareProbe;
ProcessorProbe* activeProbe = &hardwareProbe;

// Cuts a name that does not fit: "AMD K6-2" into 6 bytes gives "AMD K". strncpy adds no terminator
// when it cuts, hence the explicit zero in the last byte.
void copyName(char* destination, int size, const char* name)
{
    if (!destination || size <= 0)
        return;
    std::strncpy(destination, name, static_cast<size_t>(size) - 1);
    destination[size - 1] = 0;
}

// A model that is not listed leaves its inner switch by break and ends at the common "Unknown", as
// family 4, model 6 does.
const char* intelName(std::uint32_t family, std::uint32_t model)
{
    switch (family) {
    case 4:
        switch (model) {
        case 0:
        case 1: return "INTEL 486DX";
        case 2: return "INTEL 486SX";
        case 3: return "INTEL 486DX2";
        case 4: return "INTEL 486SL";
        case 5: return "INTEL 486SX2";
        case 7: return "INTEL 486DX2E";
        case 8: return "INTEL 486DX4";
        }
        break;
    case 5:
        if (model >= 1 && model <= 3)
            return "INTEL Pentium";
        if (model == 4)
            return "INTEL Pentium-MMX";
        break;
    case 6:
        switch (model) {
        case 1: return "INTEL Pentium-Pro";
        case 3:
        case 5: return "INTEL Pentium-II";
        case 6: return "INTEL Celeron";
        case 7:
        case 8:
        case 10: return "INTEL Pentium-III";
        }
        break;
    case 15:
        if (model == 0)
            return "INTEL Pentium-4";
        break;
    }
    return "Unknown";
}

const char* amdName(std::uint32_t family, std::uint32_t model)
{
    // Families 4 and 6 are named whatever the model; in family 5 the models 4 and 5 fall between
    // the ranges and stay "Unknown".
    if (family == 4)
        return "AMD Am486";
    if (family == 5) {
        if (model <= 3)
            return "AMD K5";
        if (model == 6 || model == 7)
            return "AMD K6";
        if (model == 8)
            return "AMD K6-2";
        if (model >= 9 && model <= 15)
            return "AMD K6-3";
        return "Unknown";
    }
    if (family == 6)
        return "AMD ATHLON";
    return "Unknown";
}

} // namespace

ProcessorProbe* setProcessorProbe(ProcessorProbe* probe)
{
    ProcessorProbe* previous = activeProbe;
    activeProbe = probe ? probe : &hardwareProbe;
    // The built-in probe is answered as null, so a caller can pass the result straight back to
    // restore what was there before.
    return previous == &hardwareProbe ? nullptr : previous;
}

bool hasCpuid()
{
#ifdef IMBRA_X86
    // Every processor that runs this platform's 64-bit code has CPUID; on
    // 32-bit x86 the compiler's probe toggles the ID flag.
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

bool isInstructionSetUsable(std::uint32_t feature)
{
    switch (feature) {
    case Feature3DNow:
    case 32:
    case 64:
        return false;
#ifdef IMBRA_X86
    case FeatureMmx:
        // EMMS follows because MMX instructions share the x87 registers and mark them as in use;
        // without it later x87 arithmetic on this thread could fail.
        return executesWithoutFault([] { __asm__ volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0"); });
    case FeatureSse:
        return executesWithoutFault([] { __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0"); });
    case FeatureSse2:
        return executesWithoutFault([] { __asm__ volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0"); });
    case FeatureSse3:
        return executesWithoutFault([] { __asm__ volatile("haddps %%xmm0, %%xmm0" ::: "xmm0"); });
#else
    case FeatureMmx:
    case FeatureSse:
    case FeatureSse2:
    case FeatureSse3:
        return false;
#endif
    }
    return true;
}

void processorName(std::uint32_t family, std::uint32_t model, const char* vendor,
                   char* destination, int size)
{
    const char* name = "Unknown";
    if (vendor) {
        if (std::strcmp(vendor, "GenuineIntel") == 0)
            name = intelName(family, model);
        else if (std::strcmp(vendor, "AuthenticAMD") == 0)
            name = amdName(family, model);
        else if (std::strcmp(vendor, "CyrixInstead") == 0)
            name = "Cyrix";
        else if (std::strcmp(vendor, "CentaurHauls") == 0)
            name = "Centaur";
    }
    copyName(destination, size, name);
}

std::uint32_t identifyProcessor(ProcessorInfo* info)
{
    ProcessorProbe& probe = *activeProbe;
    if (!probe.hasCpuid())
        return 0;

    std::uint32_t regs[4];
    probe.cpuid(0, regs);
    // Twelve characters and a terminator. Leaf 0 spreads the vendor over EBX, EDX and ECX in that
    // order, while regs holds EAX, EBX, ECX, EDX, hence the indices 1, 3, 2: "Genu", "ineI",
    // "ntel".
    char vendor[13];
    std::memcpy(vendor, &regs[1], 4);      // EBX
    std::memcpy(vendor + 4, &regs[3], 4);  // EDX
    std::memcpy(vendor + 8, &regs[2], 4);  // ECX
    vendor[12] = 0;

    probe.cpuid(1, regs);
    std::uint32_t signature = regs[0];
    std::uint32_t edx = regs[3];
    std::uint32_t ecx = regs[2];

    probe.cpuid(0x80000000u, regs);
    std::uint32_t extendedEdx = 0;
    if (regs[0] >= 0x80000000u) {
        probe.cpuid(0x80000001u, regs);
        extendedEdx = regs[3];
    }

    // features collects what CPUID reports and usable what also passed the probe, so a bit may
    // stand in the first mask alone. 3DNow! does so with the hardware probe, which refuses it
    // without a trial.
    std::uint32_t features = 0;
    std::uint32_t usable = 0;
    if (edx & (1u << 23)) {
        features |= FeatureMmx;
        if (probe.isInstructionSetUsable(FeatureMmx))
            usable |= FeatureMmx;
    }
    if (extendedEdx & (1u << 31)) {
        features |= Feature3DNow;
        if (probe.isInstructionSetUsable(Feature3DNow))
            usable |= Feature3DNow;
    }
    if (edx & (1u << 25)) {
        features |= FeatureSse;
        if (probe.isInstructionSetUsable(FeatureSse))
            usable |= FeatureSse;
    }
    if (edx & (1u << 26)) {
        features |= FeatureSse2;
        if (probe.isInstructionSetUsable(FeatureSse2)) {
            usable |= FeatureSse2;
            // SSE3 differs from the others: it enters either mask only after SSE2 proved usable,
            // both CPUID bits are set and its own trial succeeded. A reported but unusable SSE3
            // therefore does not show in the returned mask.
            if ((edx & (1u << 24)) && (ecx & 1u) && probe.isInstructionSetUsable(FeatureSse3)) {
                features |= FeatureSse3;
                usable |= FeatureSse3;
            }
        }
    }

    if (info) {
        std::memset(info, 0, sizeof *info);
        info->processorFeatures = features;
        info->usableFeatures = usable;
        // The signature packs four-bit fields: 0x673 gives family 6, model 7 and revision 3, which
        // with vendor "GenuineIntel" is named "INTEL Pentium-III".
        std::uint32_t family = (signature >> 8) & 0xF;
        if (family == 15)
            family = ((signature >> 20) & 0xFF) * 16 + 15;
        info->family = family;
        info->model = (signature >> 4) & 0xF;
        info->revision = signature & 0xF;
        std::memcpy(info->vendor, vendor, sizeof info->vendor);
        processorName(info->family, info->model, info->vendor, info->name, sizeof info->name);
    }
    return features;
}

} // namespace Imbra
