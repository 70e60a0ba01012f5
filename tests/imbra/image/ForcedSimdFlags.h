#ifndef TESTS_IMBRA_IMAGE_FORCEDSIMDFLAGS_H
#define TESTS_IMBRA_IMAGE_FORCEDSIMDFLAGS_H

// Sets the three processor-feature flags to one value for a scope and puts
// the previous values back afterwards.
class ForcedSimdFlags {
public:
    explicit ForcedSimdFlags(int value);
    ~ForcedSimdFlags();
    ForcedSimdFlags(const ForcedSimdFlags&) = delete;
    ForcedSimdFlags& operator=(const ForcedSimdFlags&) = delete;

private:
    int saved_[3];
};

#endif
