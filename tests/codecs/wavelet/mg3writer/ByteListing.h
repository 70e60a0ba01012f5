#pragma once
// Hand-worked byte listings for the writer's own tests: hexadecimal bytes
// (blanks between them optional), with "quoted" runs standing for their
// characters and a NUL after each run marked "..."0.

#include "BigEndianWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace mg3writer {

Bytes listing(const std::string& text);

// Equal bytes, else a failure naming the first differing offset with both listings in hexadecimal.
::testing::AssertionResult sameBytes(const char* actualText, const char* expectedText, const Bytes& actual,
                                     const Bytes& expected);

} // namespace mg3writer

#define EXPECT_BYTES(actual, expected) EXPECT_PRED_FORMAT2(::mg3writer::sameBytes, actual, expected)
