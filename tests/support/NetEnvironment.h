// The network start-up every transfer test needs once before its first
// transfer. Including this header registers it with GoogleTest, so a test
// file that talks to the local servers includes it and does nothing more.
#pragma once

#include <gtest/gtest.h>

#include "platform/Transfer.h"

namespace kxtest {

class NetEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kx::NetGlobalInit(); }
};

// One registration per program, however many files include this.
inline ::testing::Environment* const kNetEnvironment =
    ::testing::AddGlobalTestEnvironment(new NetEnvironment);

}  // namespace kxtest
